// Watches every page of a browser context for uncaught page errors and console errors. A test fails
// on any of them unless an allowed pattern matches it. The failed registration of the absent
// service worker is always allowed: every load of the main page attempts it, and Chromium reports
// its 404 as a console error of its own (with no URL).
'use strict';

const ALWAYS_ALLOWED = [
  (message) => message.text === 'A bad HTTP response code (404) was received when fetching the script.',
  (message) => message.url.endsWith('/service-worker.js') && /Failed to load resource/.test(message.text),
];

class PageGuard {
  constructor(allowed = []) {
    this.allowed = [...allowed];
    this.pageErrors = [];
    this.consoleErrors = [];
  }

  // Allows console errors whose text (or resource URL) matches `pattern`, a RegExp or a string.
  allow(pattern) {
    this.allowed.push(pattern);
    return this;
  }

  watch(page) {
    page.on('pageerror', (failure) => this.pageErrors.push(`${failure.name}: ${failure.message}\n${failure.stack || ''}`));
    page.on('console', (message) => {
      if (message.type() !== 'error') return;
      this.consoleErrors.push({ text: message.text(), url: message.location()?.url || '' });
    });
  }

  isAllowed(message) {
    if (ALWAYS_ALLOWED.some((test) => test(message))) return true;
    return this.allowed.some((pattern) =>
      pattern instanceof RegExp ? pattern.test(message.text) || pattern.test(message.url) : message.text.includes(pattern) || message.url.includes(pattern),
    );
  }

  // The problems a test must fail on, as readable lines.
  problems() {
    return [
      ...this.pageErrors.map((e) => `page error: ${e}`),
      ...this.consoleErrors.filter((m) => !this.isAllowed(m)).map((m) => `console error: ${m.text}${m.url ? ` (${m.url})` : ''}`),
    ];
  }
}

module.exports = { PageGuard };
