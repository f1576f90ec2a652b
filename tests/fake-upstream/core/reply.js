// Answers as route handlers build them. A handler returns a Reply, or any other value, which goes
// out as a 200 JSON answer; it throws HttpError for a JSON error answer {error}.
'use strict';

class Reply {
  constructor(status, headers, body) {
    this.status = status;
    this.headers = headers;
    this.body = Buffer.isBuffer(body) ? body : Buffer.from(body ?? '', 'utf8');
  }
}

class HttpError extends Error {
  constructor(status, message, extra = {}) {
    super(message);
    this.status = status;
    this.extra = extra;
  }
}

const json = (status, value, headers = {}) =>
  new Reply(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', ...headers }, JSON.stringify(value));
const error = (status, text, extra = {}) => json(status, { error: text, ...extra });
const plain = (status, text, type = 'text/plain; charset=utf-8') => new Reply(status, { 'Content-Type': type }, text);
const bytes = (status, type, body, headers = {}) => new Reply(status, { 'Content-Type': type, ...headers }, body);

function toReply(value) {
  if (value instanceof Reply) return value;
  return json(200, value === undefined ? { ok: true } : value);
}

module.exports = { Reply, HttpError, json, error, plain, bytes, toReply };
