// The fake upstream art-library server and the pieces tests use with it.
'use strict';
const { FakeUpstream, startFakeUpstream } = require('./core/fake');
const { Reply, HttpError, json, error, plain, bytes } = require('./core/reply');
const { HOSTILE_MARKER } = require('./state/hostile');
const { DEFAULTS } = require('./state/studio');

module.exports = { FakeUpstream, startFakeUpstream, Reply, HttpError, json, error, plain, bytes, HOSTILE_MARKER, DEFAULTS };
