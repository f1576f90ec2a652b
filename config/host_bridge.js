// The host bridge: window.__NESK__.core.invoke(name, args) calls a host command of the desktop
// program and returns a promise that resolves with the command's JSON result or rejects with its
// error text as a plain string. The program injects this script into the top frame before the
// page's own scripts run. Everything it uses is captured now, so a page that later replaces globals
// cannot change how calls travel, and the launch token never leaves this closure.
(function () {
  'use strict';
  // The web view injects this script by host only, whatever the port; the bridge is defined only
  // in pages of the local server's own origins and of the app's own scheme.
  const origins = @NESK_BRIDGE_ORIGINS@;
  if (location.protocol !== '@NESK_BRIDGE_LOCAL_SCHEME@' && !origins.includes(location.origin)) return;
  const token = '@NESK_BRIDGE_TOKEN@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers['@NESK_BRIDGE_HANDLER@'];
  const post = handler && handler.postMessage;
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const createObject = Object.create;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const toText = String;
  const badReply = 'The desktop program sent an unreadable answer.';

  function plainText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return toText(error);
  }

  async function invoke(name, args) {
    if (typeof post !== 'function') throw 'The desktop program is not reachable from this page.';
    // No prototype: nothing the page adds to Object.prototype sees the message or its token.
    const message = createObject(null);
    message.token = token;
    message.cmd = name;
    message.args = args === undefined ? null : args;
    let reply;
    try {
      reply = await apply(post, handler, [stringify(message)]);
    } catch (error) {
      throw plainText(error);
    }
    let answer;
    try {
      answer = typeof reply === 'string' ? parse(reply) : null;
    } catch (error) {
      answer = null;
    }
    if (answer && answer.ok === true) return answer.value;
    if (answer && answer.ok === false && typeof answer.error === 'string') throw answer.error;
    throw badReply;
  }

  defineProperty(window, '__NESK__', {
    value: freeze({ core: freeze({ invoke: invoke }) }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
