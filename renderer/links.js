// Every link of the rendered document and what keeps a person from seeing each (see
// PageScripts.h). The walk is written for Chromium 102, which has no Element.checkVisibility():
// the link and each of its ancestors, by their computed styles and boxes.
(function () {
  const root = document.documentElement;
  const body = document.body;
  const width = Math.max(root ? root.scrollWidth : 0, body ? body.scrollWidth : 0);
  const height = Math.max(root ? root.scrollHeight : 0, body ? body.scrollHeight : 0);
  const skipped = new Set(['script', 'style', 'title', 'iframe', 'noembed', 'noframes',
                           'template', 'textarea']);
  // The link's text as the source reading reads it: its text and its images' alt.
  function textOf(link) {
    if (link.localName === 'area') return link.getAttribute('alt') || '';
    let out = '';
    const walk = (node) => {
      if (node.nodeType === 3) { out += node.data; return; }
      if (node.nodeType !== 1) return;
      const name = node.localName;
      if (skipped.has(name)) return;
      if (name === 'img' && node.hasAttribute('alt')) out += ' ' + node.getAttribute('alt') + ' ';
      if (name === 'br') out += ' ';
      for (const child of node.childNodes) walk(child);
    };
    walk(link);
    return out;
  }
  // The box the link and what it holds take on the page, in the viewport's coordinates.
  function boxOf(link) {
    let left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity;
    const add = (r) => {
      if (r.width <= 0 && r.height <= 0) return;
      left = Math.min(left, r.left); top = Math.min(top, r.top);
      right = Math.max(right, r.right); bottom = Math.max(bottom, r.bottom);
    };
    for (const r of link.getClientRects()) add(r);
    for (const inner of link.querySelectorAll('*')) for (const r of inner.getClientRects()) add(r);
    if (left === Infinity) {
      const r = link.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.left, bottom: r.top };
    }
    return { left, top, right, bottom };
  }
  const zero = (box) => box.right - box.left < 1 || box.bottom - box.top < 1;
  const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const zeroClip = /^rect\(0(px)?,? 0(px)?,? 0(px)?,? 0(px)?\)$/;
  // What keeps a person from seeing the link; empty when nothing does.
  function hiddenBy(link, box) {
    for (let node = link; node && node.nodeType === 1; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.display === 'none') return node.hasAttribute('hidden') ? 'hidden' : 'display:none';
      if (node !== link && style.contentVisibility === 'hidden') return 'content-visibility:hidden';
      if (parseFloat(style.opacity) === 0) return 'opacity:0';
      if ((style.position === 'absolute' || style.position === 'fixed') && zeroClip.test(style.clip))
        return 'clip';
      if (node !== link && node !== root && node !== body &&
          (style.overflowX !== 'visible' || style.overflowY !== 'visible')) {
        const r = node.getBoundingClientRect();
        const clip = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        if (zero(clip) || !meets(box, clip)) return 'overflow:hidden';
      }
    }
    const own = getComputedStyle(link);
    if (own.visibility !== 'visible') return 'visibility:hidden';
    const pictured = Array.from(link.querySelectorAll('img')).some((img) => {
      const r = img.getBoundingClientRect();
      return r.width >= 1 && r.height >= 1;
    });
    if (parseFloat(own.fontSize) === 0 && !pictured) return 'font-size:0';
    if (zero(box)) return 'zero-size';
    const x = window.scrollX, y = window.scrollY;
    if (box.right + x <= 0 || box.bottom + y <= 0 || box.left + x >= width || box.top + y >= height)
      return 'off-page';
    return '';
  }
  // The hosts whose links may decide a verdict (given before this script as veldorikHosts): only
  // their links are walked; all, when none are given.
  const hosts = typeof veldorikHosts !== 'undefined' && veldorikHosts.length ? veldorikHosts : null;
  const walked = (link) => !hosts || hosts.includes((link.hostname || '').replace(/^www\./, ''));
  const links = [];
  const none = { left: 0, top: 0, right: 0, bottom: 0 };
  const read = (link, noscript) => {
    const rel = (link.getAttribute('rel') || '').toLowerCase().split(/[\t\n\f\r ]+/).filter((t) => t);
    const walk = !noscript && walked(link);
    const box = walk ? boxOf(link) : none;
    links.push({
      href: link.href, text: textOf(link), rel,
      hidden: noscript ? 'noscript' : walk ? hiddenBy(link, box) : '',
      box: [box.left + window.scrollX, box.top + window.scrollY, box.right - box.left, box.bottom - box.top],
      noscript
    });
  };
  for (const link of document.querySelectorAll('a[href], area[href]')) read(link, false);
  // With scripts on, <noscript> holds text: what its markup would show is read apart.
  for (const noscript of document.querySelectorAll('noscript')) {
    const inert = document.implementation.createHTMLDocument('');
    const base = inert.createElement('base');
    base.href = document.baseURI;
    inert.head.appendChild(base);
    inert.body.innerHTML = noscript.textContent;
    for (const link of inert.querySelectorAll('a[href], area[href]')) read(link, true);
  }
  return JSON.stringify({ width, height, links });
})();
