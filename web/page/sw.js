// Keeps a copy of the page so it starts offline after its first visit. The cache's name
// carries the build's stamp (filled in by the build), so a new build replaces the old copy.
'use strict';
const CACHE = 'quillmarch-@BUILD@';
const FILES = ['./', 'quillmarch.js', 'quillmarch.wasm', 'quillmarch.data',
               'manifest.webmanifest', 'icon-256.png', 'icon-512.png'];

// Installed once the page has started (index.html registers it then), so every file is
// in the browser's cache already and the copies below cost a bodiless 304 each.
self.addEventListener('install', (e) => {
  e.waitUntil(caches.open(CACHE).then((c) => c.addAll(FILES)).then(() => self.skipWaiting()));
});
self.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k !== CACHE).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});
// Cache first: the files of one build never change, and a new build comes with a new worker.
// A file of the build the cache lacks (its copy was dropped) is kept from the answer.
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET') return;
  e.respondWith(caches.match(e.request, { ignoreSearch: true }).then((hit) => hit || fetch(e.request).then((r) => {
    const name = new URL(e.request.url).pathname.split('/').pop();
    if (r.ok && new URL(e.request.url).origin === self.location.origin && (FILES.includes(name) || name === '')) {
      const copy = r.clone();
      caches.open(CACHE).then((c) => c.put(e.request, copy));
    }
    return r;
  })));
});
// A notification tapped: back to the game's page (opened again if it was closed), which
// hears which one it was.
self.addEventListener('notificationclick', (e) => {
  e.notification.close();
  const id = e.notification.data && e.notification.data.id;
  e.waitUntil(self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then((pages) => {
    for (const page of pages) {
      page.postMessage({ qmClicked: id });
      return page.focus();
    }
    return self.clients.openWindow('./');
  }));
});
