// Hostile mode: every text the studio sends carries markup or script. Each payload, if a page ever
// runs it or turns it into markup, sets the page global named by HOSTILE_MARKER, so a test only has
// to check that this global stays unset (and that no stray request for "x" was made).
'use strict';

const HOSTILE_MARKER = '__neskHostile';
const hit = `window.${HOSTILE_MARKER}=(window.${HOSTILE_MARKER}||0)+1`;

const PAYLOADS = [
  `<img src=x onerror="${hit}">`,
  `"><script>${hit}</script>`,
  `' onmouseover='${hit}' data-x='`,
  `<svg onload="${hit}"></svg>`,
  `" autofocus onfocus="${hit}" x="`,
  `</textarea></title><img src=x onerror=${hit}>`,
  `<a href="javascript:${hit}">link</a>`,
  `&lt;b&gt;escaped twice&lt;/b&gt; & <b>bold</b>`,
];

const HOSTILE_URL = `javascript:${hit}`;

// Returns a function that decorates texts with payloads in turn, or leaves them alone.
function textDecorator(hostile) {
  if (!hostile) return (text) => text;
  let turn = 0;
  return (text) => `${text} ${PAYLOADS[turn++ % PAYLOADS.length]}`;
}

module.exports = { HOSTILE_MARKER, PAYLOADS, HOSTILE_URL, textDecorator };
