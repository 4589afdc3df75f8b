// The watch of a document's changes (see PageScripts.h).
(function () {
  if (window.__veldorikWatch) return;
  const watch = window.__veldorikWatch = { last: performance.now() };
  const touch = () => { watch.last = performance.now(); };
  new MutationObserver(touch).observe(document,
      { subtree: true, childList: true, attributes: true, characterData: true });
  try { new PerformanceObserver(touch).observe({ type: 'resource' }); } catch (e) {}
})();
