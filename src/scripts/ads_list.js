// Reads the list of accessible ads accounts: one row per account id, with the name shown above
// the id, as JSON text; "" when the page is no such list. Each row is marked with
// data-orvacc so that the countdown can find it, and a click of the user's own on a row's
// "访问账户" stops the countdown and is reported as a manual choice.
(function () {
  'use strict';
  try {
    var body = document.body;
    if (!body || String(body.innerText || '').indexOf('可访问账户') < 0) return '';
    var idText = /^ID[:：]\s*(\d{6,24})$/;
    var textOf = function (el) { return String(el.innerText || ''); };
    var rows = [];
    var seen = {};
    var els = document.querySelectorAll('div,span,p');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      if (el.children.length) continue;
      var t = textOf(el).trim();
      var m = idText.exec(t);
      if (!m || Object.prototype.hasOwnProperty.call(seen, m[1])) continue;
      var id = m[1];
      // The name is the line just above the id, in the nearest ancestor that shows both.
      var at = el.parentElement, name = '', level = 0;
      for (; at && level < 4; level++) {
        var lines = textOf(at).split('\n').map(function (s) { return s.trim(); })
                                          .filter(function (s) { return s.length > 0; });
        var pos = lines.indexOf(t);
        if (pos > 0) {
          name = lines[pos - 1];
          break;
        }
        at = at.parentElement;
      }
      if (!at) continue;
      // Widened up to the row, short of anything that holds another account.
      var row = at;
      for (var k = 0; k < 3 && row.parentElement; k++) {
        var ids = textOf(row.parentElement).match(/ID[:：]/g);
        if (ids && ids.length > 1) break;
        row = row.parentElement;
      }
      seen[id] = true;
      row.setAttribute('data-orvacc', id);
      rows.push({id: id, name: name.slice(0, 60)});
    }
    if (!rows.length) return '';
    if (!window.__orvAdsL) {
      window.__orvAdsL = 1;
      document.addEventListener('click', function (ev) {
        try {
          if (!ev.isTrusted) return;
          var target = ev.target && ev.target.nodeType === 1 ? ev.target : ev.target && ev.target.parentElement;
          if (!target) return;
          var button = target.closest('button,a,[role=button],span,div');
          var label = button ? textOf(button).trim() : '';
          if (label.indexOf('访问账户') < 0 || label.length > 8) return;
          var chosen = target.closest('[data-orvacc]');
          if (!chosen) return;
          window.__orvManual = 1;
          var bar = document.getElementById('orv-ads-bar');
          if (bar) bar.remove();
          window.webkit.messageHandlers.orvcap.postMessage(
              {url: 'orv:adsmanual', body: JSON.stringify({id: chosen.getAttribute('data-orvacc')})});
        } catch (e) {}
      }, true);
    }
    return JSON.stringify(rows);
  } catch (e) {
    return '';
  }
})
