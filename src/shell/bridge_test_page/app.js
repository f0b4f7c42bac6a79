// Drives the page bridge through its cases and reports what every call answered with the
// command "report". Runs only when served with a JavaScript media type (a module script).
const bridge = window.__QUARROW_INTERNALS__;
const results = [];

async function call(name, cmd, args) {
  try {
    results.push([name, 'resolved', await bridge.invoke(cmd, args)]);
  } catch (e) {
    results.push([name, 'rejected', e]);
  }
}

async function fetchStart(path) {
  try {
    const response = await fetch(path);
    return [response.status, response.headers.get('content-type'),
            (await response.text()).slice(0, 15)];
  } catch (e) {
    return ['failed'];
  }
}

(async () => {
  await call('program command', 'echo', { a: 1 });
  await call('bytes payload', 'echo', new Uint8Array([1, 255]));
  await call('unknown command', 'nope', {});
  await call('letter case differs', 'Echo', {});
  await call('plugin command outside the table', 'plugin:window|set_title', { title: 'x' });
  await call('allowed but not implemented', 'plugin:dialog|message', {});
  await call('url outside the scope', 'plugin:opener|open_url', { url: 'file:///etc/passwd' });
  await call('url with an application', 'plugin:opener|open_url',
             { url: 'https://x.example/', with: 'firefox' });
  await call('url missing', 'plugin:opener|open_url', {});
  await call('url opened', 'plugin:opener|open_url', { url: 'https://example.invalid/get?v=1' });
  try {
    await bridge.invoke('plugin:opener|open_url', { url: 'tel:123' });
    results.push(['url without an application', 'resolved', null]);
  } catch (e) {
    // The desktop's own failure text, whose words vary with its version.
    results.push(['url without an application', 'rejected', typeof e === 'string' && e !== '']);
  }
  await call('close an unknown window', 'plugin:window|close', { label: 'other' });

  const events = [];
  const handler = bridge.transformCallback((event) => events.push(event));
  const listener = await bridge.invoke('plugin:event|listen',
                                       { event: 'tick', target: { kind: 'Any' }, handler });
  await call('events from a worker', 'emit_from_worker', {});
  results.push(['events before the answer', 'seen', events.slice()]);
  await bridge.invoke('plugin:event|unlisten', { event: 'tick', eventId: listener });
  await call('events after unlisten', 'emit_from_worker', {});
  results.push(['events after unlisten', 'seen', events.length]);

  results.push(['script', 'fetched', await fetchStart('/app.js')]);
  results.push(['page', 'fetched', await fetchStart('/index.html')]);
  results.push(['missing file', 'fetched', await fetchStart('/missing.txt')]);
  results.push(['other host', 'fetched', await fetchStart('quarrow://elsewhere/app.js')]);

  // A refused navigation leaves this document in place, so the report below still arrives.
  location.href = 'https://example.invalid/';
  await new Promise((resolve) => setTimeout(resolve, 300));
  results.push(['navigation', 'stayed', location.href]);
  bridge.invoke('report', results);
})();
