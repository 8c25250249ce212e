// Whether a tab shows a login page: the page's text (its length and beginning), whether it asks
// to log in, and the short texts in the right part of its top 110 points, where a logged-in back
// office shows the account. Answers JSON text; "" when the page cannot be read.
(function () {
  // Text cut or read from the page may hold half a surrogate pair, which is not valid JSON text.
  function whole(s) {
    if (/[\uD800-\uDBFF]$/.test(s)) s = s.slice(0, -1);
    return typeof s.toWellFormed === 'function' ? s.toWellFormed() : s;
  }
  try {
    var body = document.body;
    var t = body ? (body.innerText || '') : '';
    var hdr = [];
    if (body) {
      var right = window.innerWidth * 0.45;
      var walker = document.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      for (var node = walker.nextNode(); node && hdr.length < 80; node = walker.nextNode()) {
        var s = (node.nodeValue || '').trim();
        if (!s || s.length > 40) continue;
        var parent = node.parentElement;
        if (!parent) continue;
        var box = parent.getBoundingClientRect();
        if (box.width === 0 || box.height === 0 || box.top < 0 || box.top >= 110 || !(box.left > right)) continue;
        hdr.push([Math.round(box.left), Math.round(box.top), whole(s)]);
      }
    }
    // A big page that merely mentions logging in is not a login page.
    var words = /扫码登录|密码登录|短信登录|账号登录|验证码登录|登录\/注册|立即登录|手机号登录/;
    return JSON.stringify({
      len: t.length,
      head: whole(t.slice(0, 4000)),
      hdr: hdr,
      login: words.test(t) && t.length < 6000
    });
  } catch (e) {
    return '';
  }
})
