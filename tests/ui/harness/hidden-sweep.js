// Checks that the `hidden` attribute hides whatever the style sheets say. Scripts show and hide
// elements only through it (role gates, desktop-only entries), so a hidden element that still
// renders is a fault whichever state the page is in.
'use strict';
const { expect } = require('@playwright/test');

// Describes the elements that carry `hidden` and still render: a displayed box of some size.
function renderedHiddenElements(page) {
  return page.evaluate(() => {
    const describe = (node) =>
      node.tagName.toLowerCase() + (node.id ? `#${node.id}` : '') + [...node.classList].map((c) => `.${c}`).join('');
    return [...document.querySelectorAll('[hidden]')]
      .filter((node) => {
        if (getComputedStyle(node).display === 'none') return false;
        const box = node.getBoundingClientRect();
        return box.width > 0 && box.height > 0;
      })
      .map(describe);
  });
}

// Fails when an element that carries `hidden` renders in the page's current state.
async function expectHiddenNotRendered(page, state = 'the current state') {
  expect(await renderedHiddenElements(page), `hidden elements rendered in ${state}`).toEqual([]);
}

// Sets `hidden` on every element of the body and fails for each one still displayed: this finds
// display rules that would beat the attribute before a script ever hides that element. All are
// set at once, so the page recomputes its styles once; the attribute is taken off again after.
// Open dialogs are left alone (a hidden open modal leaves the page inert).
async function expectHiddenAlwaysWins(page, state = 'the current state') {
  const beaten = await page.evaluate(() => {
    const describe = (node) =>
      node.tagName.toLowerCase() + (node.id ? `#${node.id}` : '') + [...node.classList].map((c) => `.${c}`).join('');
    const nodes = [document.body, ...document.body.querySelectorAll('*')].filter(
      (node) => 'hidden' in node && !node.hidden && !(node.tagName === 'DIALOG' && node.open),
    );
    for (const node of nodes) node.hidden = true;
    const failures = nodes.map((node) => [node, getComputedStyle(node).display]).filter(([, display]) => display !== 'none');
    for (const node of nodes) node.hidden = false;
    return failures.map(([node, display]) => `${describe(node)} (${display})`);
  });
  expect(beaten, `elements that stay displayed with hidden set, in ${state}`).toEqual([]);
}

module.exports = { renderedHiddenElements, expectHiddenNotRendered, expectHiddenAlwaysWins };
