// The countdown bar over the ads-account list: three seconds for the user to stop the entry
// into the account the service chose, then the account's row is entered (or `url` opened when
// the row is gone). Values arrive as arguments and are only ever shown as text.
(function (id, name, url) {
  'use strict';
  try {
    id = String(id || '');
    name = String(name || '');
    url = String(url || '');
    if (window.__orvManual || document.getElementById('orv-ads-bar')) return 'skip';
    var bar = document.createElement('div');
    bar.id = 'orv-ads-bar';
    bar.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:2147483647;display:flex;' +
        'align-items:center;gap:10px;padding:8px 14px;background:#1f2937;color:#fff;font-size:14px;' +
        'line-height:20px;box-shadow:0 2px 6px rgba(0,0,0,.3)';
    var line = document.createElement('span');
    line.style.cssText = 'flex:1;min-width:0;overflow:hidden;text-overflow:ellipsis;white-space:nowrap';
    var count = document.createElement('b');
    count.id = 'orv-n';
    count.textContent = '3';
    line.appendChild(document.createTextNode('Orvane：'));
    line.appendChild(count);
    line.appendChild(document.createTextNode(' 秒后自动进入记住的投流账户「' + name + '」（ID ' + id + '）'));
    var button = function (bid, label, bg) {
      var b = document.createElement('button');
      b.id = bid;
      b.type = 'button';
      b.textContent = label;
      b.style.cssText = 'flex:none;border:0;border-radius:4px;padding:4px 10px;color:#fff;cursor:pointer;' +
          'font-size:14px;background:' + bg;
      return b;
    };
    var go = button('orv-go', '马上进入', '#2563eb');
    var man = button('orv-man', '我要手动选', '#6b7280');
    bar.appendChild(line);
    bar.appendChild(go);
    bar.appendChild(man);
    (document.body || document.documentElement).appendChild(bar);

    var left = 3, timer = 0;
    var stop = function () {
      if (timer) clearInterval(timer);
      timer = 0;
      if (bar.parentNode) bar.parentNode.removeChild(bar);
    };
    var open = function () { if (url) location.href = url; };
    var findRow = function () {
      var marked = document.querySelectorAll('[data-orvacc]');
      for (var i = 0; i < marked.length; i++)
        if (marked[i].getAttribute('data-orvacc') === id) return marked[i];
      return null;
    };
    var findButton = function (within) {
      if (!within) return null;
      var els = within.querySelectorAll('button,a,[role=button],span');
      for (var i = 0; i < els.length; i++)
        if (String(els[i].innerText || '').trim() === '访问账户') return els[i];
      return null;
    };
    var enter = function () {
      stop();
      var row = findRow();
      if (!row) {
        open();
        return;
      }
      // The list shows a row's own button only while the pointer is over the row.
      try { row.scrollIntoView({block: 'center'}); } catch (e) {}
      var all = [row].concat(Array.prototype.slice.call(row.querySelectorAll('*')));
      var kinds = ['mouseover', 'mouseenter', 'mousemove'];
      for (var i = 0; i < all.length; i++)
        for (var k = 0; k < kinds.length; k++) all[i].dispatchEvent(new MouseEvent(kinds[k], {bubbles: true}));
      setTimeout(function () {
        try {
          if (window.__orvManual) return;
          var parent = row.parentElement;
          var found = findButton(row) || findButton(parent) || findButton(parent && parent.parentElement);
          if (!found) {
            open();
            return;
          }
          (found.closest('button,a,[role=button]') || found).click();
        } catch (e) {}
      }, 500);
    };
    go.addEventListener('click', function () { enter(); });
    man.addEventListener('click', function () {
      window.__orvManual = 1;
      stop();
      try {
        window.webkit.messageHandlers.orvcap.postMessage({url: 'orv:adsmanual', body: '{}'});
      } catch (e) {}
    });
    timer = setInterval(function () {
      if (window.__orvManual) {
        stop();
        return;
      }
      left -= 1;
      count.textContent = String(left);
      if (left <= 0) enter();
    }, 1000);
    return 'shown';
  } catch (e) {
    return 'error';
  }
})
