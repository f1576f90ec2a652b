// Route table of the fake upstream server. Patterns are paths whose ":name" segments capture one
// percent-decoded path segment; a route registered for '*' answers every method.
'use strict';

class Router {
  constructor() {
    this.routes = [];
  }

  add(method, pattern, handler) {
    const names = [];
    const source = pattern
      .split('/')
      .map((segment) => {
        if (!segment.startsWith(':')) return segment.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
        names.push(segment.slice(1));
        return '([^/]+)';
      })
      .join('/');
    const taken = this.routes.find((r) => r.pattern === pattern && r.method === method);
    if (taken) throw new Error(`route ${method} ${pattern} is registered twice`);
    this.routes.push({ method, pattern, regex: new RegExp(`^${source}$`), names, handler });
    return this;
  }

  get(pattern, handler) {
    return this.add('GET', pattern, handler);
  }

  post(pattern, handler) {
    return this.add('POST', pattern, handler);
  }

  any(pattern, handler) {
    return this.add('*', pattern, handler);
  }

  // The route for this request: {route, params}, {allowed} when only the method is wrong, or null.
  match(method, path) {
    const allowed = [];
    for (const route of this.routes) {
      const found = route.regex.exec(path);
      if (!found) continue;
      const wanted = method === 'HEAD' ? 'GET' : method;
      if (route.method !== '*' && route.method !== wanted) {
        allowed.push(route.method);
        continue;
      }
      const params = {};
      route.names.forEach((name, i) => {
        params[name] = decodeURIComponent(found[i + 1]);
      });
      return { route, params };
    }
    return allowed.length ? { allowed } : null;
  }
}

module.exports = { Router };
