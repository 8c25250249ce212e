// Capture hook: posts JSON responses from merchant-platform hosts to "orvcap" while
// window.__orvOn is set, notes failed or logged-out Doudian API calls, and hides marketing
// popups. The host lists are filled in by the program as JSON literals before injection.
(function () {
  var CAP = [] /*orv:capture-hosts*/;
  var FAM = [] /*orv:family-hosts*/;
  var POP = [] /*orv:popup-hosts*/;

  function onList(host, list) {
    host = String(host || "");
    for (var i = 0; i < list.length; i++) {
      var d = list[i];
      if (host.length >= d.length && host.slice(host.length - d.length) === d) return true;
    }
    return false;
  }
  function post(msg) {
    window.webkit.messageHandlers.orvcap.postMessage(msg);
  }

  // ---- Capture ----
  // The page must not be able to tell the hook is there: wrapped functions keep their name,
  // length and source text, the page gets its own promises' outcomes and responses, and a
  // response's text is taken from the page's own reading of it. A copy of a body is read only
  // where that cannot be (a stream the page reads itself, an error answer a note wants), and
  // never after the page has let go of the body.
  (function () {
    if (window.__orvHook) return;
    window.__orvHook = 1;

    window.addEventListener("message", function (ev) {
      try {
        var d = ev.data;
        if (!d || typeof d !== "object" || d.__orvCapSet === undefined) return;
        var on = d.__orvCapSet ? 1 : 0;
        window.__orvOn = on;
        for (var i = 0; i < window.frames.length; i++) {
          try { window.frames[i].postMessage({ __orvCapSet: on }, "*"); } catch (e) {}
        }
      } catch (e) {}
    });

    // Taken before the page's own scripts run, which may replace them.
    var apply = Reflect.apply;
    var then = Promise.prototype.then;
    var Url = window.URL;
    var Decoder = window.TextDecoder;
    var stringify = JSON.stringify;
    var listen = EventTarget.prototype.addEventListener;
    var mapGet = WeakMap.prototype.get, mapSet = WeakMap.prototype.set;
    var setHas = WeakSet.prototype.has, setAdd = WeakSet.prototype.add;
    var getReader = window.ReadableStream && ReadableStream.prototype.getReader;
    var readerProto = window.ReadableStreamDefaultReader && ReadableStreamDefaultReader.prototype;
    var readChunk = readerProto && readerProto.read;
    var cancelReader = readerProto && readerProto.cancel;
    var LIMIT = 400000;
    function ignore() {}

    function capturedHost(u) {
      try { return onList(new Url(String(u), location.href).hostname, CAP); } catch (e) { return false; }
    }
    function familyPage() { return onList(location.hostname, FAM); }
    // Bodies that may hold JSON; event streams, media and downloads are never read.
    // (The media type is what comes before ";", trimmed; tested without taking it apart.)
    var JSONISH = /^\s*(?:;|$|text\/(?!event-stream))|^[^;]*(?:json|javascript)/i;
    function mayBeJson(type) {
      return !type || JSONISH.test(type);
    }

    // Captures leave together, as one list of records: each posted message costs both
    // processes a fixed amount, far more than one more record in it does, and the page's
    // thread hands a list of several large bodies over for less per body than one at a time.
    // A batch leaves after a short wait; once it holds a few MB of text, as soon as the page's
    // current work is done (copying them out is not put in the way of the page's own reading);
    // at once when it is full, when the page goes away or is hidden.
    var BATCH = 32, BATCH_CHARS = 2000000, WAIT = 50;
    var setTimer = window.setTimeout;
    var queue = [], queued = 0, waiting = -1;  // the delay of the flush to come, -1 for none
    function flush() {
      if (!queue.length) return;
      var batch = queue;
      queue = [];
      queued = 0;
      try { post(batch); } catch (e) {}
    }
    function due() {
      waiting = -1;
      flush();
    }
    function soon(ms) {
      if (waiting >= 0 && waiting <= ms) return;
      waiting = ms;
      apply(setTimer, window, [due, ms]);
    }
    apply(listen, window, ["pagehide", flush, true]);
    // Dispatched at the document; it reaches the window, which outlives a replaced document.
    apply(listen, window, ["visibilitychange", function () {
      try { if (document.visibilityState === "hidden") flush(); } catch (e) {}
    }, true]);

    // The caller has found u on the capture host list.
    function capture(u, t) {
      try {
        if (!window.__orvOn) return;
        if (typeof t !== "string" || !t.length || t.length > LIMIT) return;
        var c = t.charAt(0);
        if (c !== "{" && c !== "[") return;
        queue[queue.length] = { url: String(u).slice(0, 300), body: t };
        queued += t.length;
        if (queue.length >= BATCH) flush();
        else soon(queued >= BATCH_CHARS ? 0 : WAIT);
      } catch (e) {}
    }

    var TELEMETRY = /^(mon|mcs|mssdk|tea|slardar|log)[^\/]*[.]|monitor_web|browser-settings|\/collect|\/report/i;
    var MSG = /"(?:msg|message|err_msg|status_msg|description|prompts)"\s*:\s*"([^"]{0,80})/;
    var CODE = /"(?:code|status_code|err_no|errno|st)"\s*:\s*"?(-?\d+)/;
    var LOGGED_OUT = /need_login|not_login|session_expire|unauthorized/i;
    var ALARM = /登录|过期|失效|未授权|风险|验证/;
    // Only for Doudian family pages (the callers know). Nearly every answer is a good one: it is
    // told apart on the text before the address is looked at.
    function note(u, st, t) {
      try {
        var s = String(t).slice(0, 600);
        var m = MSG.exec(s);
        var mg = m ? m[1] : "";
        if (!(st >= 400 || LOGGED_OUT.test(s) || ALARM.test(mg))) return;
        var p;
        try {
          var r = new Url(String(u), location.href);
          p = r.hostname + r.pathname;
        } catch (e) {
          p = String(u).slice(0, 120);
        }
        if (TELEMETRY.test(p)) return;
        var cm = CODE.exec(s);
        flush();  // the captures before it go first
        post({
          url: "orvnet:" + p.slice(0, 120),
          body: stringify({
            st: st,
            code: cm ? cm[1] : "",
            msg: mg,
            frame: (location.hostname + location.pathname).slice(0, 90)
          })
        });
      } catch (e) {}
    }

    // A wrapper is a proxy of the engine's function: name, length, no prototype and not being a
    // constructor carry over, and toString answers for the function it stands for.
    var wrapped = new WeakMap();
    function wrap(owner, key, trap) {
      try {
        var fn = owner && owner[key];
        if (typeof fn !== "function") return;
        var w = new Proxy(fn, { apply: trap });
        apply(mapSet, wrapped, [w, fn]);
        owner[key] = w;
      } catch (e) {}
    }
    wrap(Function.prototype, "toString", function (f, self, args) {
      return apply(f, apply(mapGet, wrapped, [self]) || self, args);
    });

    // The page's stream of a body being read here, and its readers -> stops that reading. When
    // the page cancels, the body is let go at once rather than downloaded for the copy alone.
    var readings = new WeakMap();
    function cancelling(f, self, args) {
      var stop = apply(mapGet, readings, [self]);
      var result = apply(f, self, args);
      if (stop) stop();
      return result;
    }
    if (window.ReadableStream) {
      wrap(ReadableStream.prototype, "getReader", function (f, self, args) {
        var reader = apply(f, self, args);
        var stop = apply(mapGet, readings, [self]);
        if (stop) apply(mapSet, readings, [reader, stop]);
        return reader;
      });
      wrap(ReadableStream.prototype, "cancel", cancelling);
    }
    wrap(readerProto, "cancel", cancelling);
    if (window.ReadableStreamBYOBReader) wrap(ReadableStreamBYOBReader.prototype, "cancel", cancelling);

    // What is to be done with the body of one fetch response, decided when its headers came:
    // capture it (keep) and/or look at its start for a network note (peek). Shared with the
    // page's clones of that response; the first reading of any of them takes it.
    var jobs = new WeakMap();
    function job(r) {
      var on = !!window.__orvOn, family = familyPage();
      if (!on && !family) return null;
      if (r.type === "opaque" || r.type === "opaqueredirect") return null;
      var st = r.status;
      var json = mayBeJson(r.headers.get("content-type"));
      var j = { url: r.url, st: st, keep: on && json && capturedHost(r.url), peek: family && (json || st >= 400) };
      return j.keep || j.peek ? j : null;
    }
    function claim(r) {
      var j = apply(mapGet, jobs, [r]);
      if (!j || j.taken) return null;
      j.taken = true;
      return j;
    }
    // `whole` is false when t is only the start of the body.
    function take(j, t, whole) {
      if (j.keep && whole) capture(j.url, t);
      if (j.peek) note(j.url, j.st, t);
    }
    // The first `NOTE_CHARS` characters of v as JSON text: what a note reads of a body that
    // came parsed. Only what fits is visited, so a large answer costs no more than a small one.
    var NOTE_CHARS = 600;
    var isArray = Array.isArray, owns = Object.prototype.hasOwnProperty, join = Array.prototype.join;
    function lead(v) {
      var out = [], n = 0;
      function put(s) { out[out.length] = s; n += s.length; }
      function walk(x, depth) {
        if (n >= NOTE_CHARS) return;
        if (x === null || typeof x !== "object" || depth > 32) {
          if (typeof x === "string" && x.length > NOTE_CHARS) x = x.slice(0, NOTE_CHARS);
          put(x === null ? "null" : typeof x === "object" ? "{}" : String(stringify(x)));
          return;
        }
        var first = true;
        if (apply(isArray, null, [x])) {
          put("[");
          for (var i = 0; i < x.length && n < NOTE_CHARS; i++) {
            if (!first) put(",");
            first = false;
            walk(x[i], depth + 1);
          }
          put("]");
          return;
        }
        put("{");
        for (var k in x) {
          if (n >= NOTE_CHARS) break;
          if (!apply(owns, x, [k])) continue;
          if (!first) put(",");
          first = false;
          put(stringify(k) + ":");
          walk(x[k], depth + 1);
        }
        put("}");
      }
      walk(v, 0);
      return apply(join, out, [""]);
    }
    var WIDE = 3 * LIMIT + 3;  // bytes beyond which the text is surely over the limit
    function decode(bytes, whole) {
      return new Decoder().decode(whole ? bytes : new Uint8Array(bytes.buffer || bytes, bytes.byteOffset || 0, 2400));
    }

    // Reads a copy of r's body: to its end while it may still be captured (JSON text within the
    // limit), else only the first characters that a network note looks at. Used when the page
    // reads the body as a stream, and for error answers on Doudian pages, which a note wants
    // whether the page reads them or not.
    function readCopy(r, j) {
      if (!readChunk || r.bodyUsed) return;
      var keep = j.keep, peek = j.peek;
      var copy = apply(clone, r, []);
      var body = apply(bodyOf, copy, []);
      if (!body) return take(j, "", true);
      var reader = apply(getReader, body, []);
      var decoder = new Decoder();
      var parts = [], length = 0, lead = "", over = false;
      function stop() {
        if (over) return;
        over = true;
        parts = null;
        try { apply(then, apply(cancelReader, reader, []), [ignore, ignore]); } catch (e) {}
      }
      apply(mapSet, readings, [apply(bodyOf, r, []), stop]);
      function step(chunk) {
        try {
          if (over) return;
          if (chunk.done) {
            parts.push(decoder.decode());
            var text = parts.join("");
            over = true;
            parts = null;
            return take({ url: j.url, st: j.st, keep: keep, peek: peek }, text, true);
          }
          var s = decoder.decode(chunk.value, { stream: true });
          if (s) {
            if (!lead) lead = s.charAt(0);
            parts.push(s);
            length += s.length;
          }
          if (keep && ((lead && lead !== "{" && lead !== "[") || length > LIMIT)) keep = false;
          if (!keep && (!peek || length >= 600)) {
            var start = parts.join("");
            stop();
            return take({ url: j.url, st: j.st, keep: false, peek: peek }, start, false);
          }
          next();
        } catch (e) {
          stop();
        }
      }
      function next() { apply(then, apply(readChunk, reader, []), [step, stop]); }
      next();
    }

    // The page's own reading gives the text: nothing is copied or read twice. Every wrapper
    // hands back a promise that follows the engine's, so a failure stays the page's to handle.
    var RP = window.Response && Response.prototype;
    var clone = RP && RP.clone, textOf = RP && RP.text, blobText = window.Blob && Blob.prototype.text;
    var bodyProp = RP && Object.getOwnPropertyDescriptor(RP, "body");
    var bodyOf = bodyProp && bodyProp.get;
    var Resp = window.Response, parse = JSON.parse;
    function after(p, fn) { return apply(then, p, [fn]); }
    if (RP && clone && textOf && bodyOf) {
      wrap(RP, "text", function (f, self, args) {
        var j = claim(self);
        var p = apply(f, self, args);
        return j ? after(p, function (t) { take(j, t, true); return t; }) : p;
      });
      wrap(RP, "json", function (f, self, args) {
        var j = claim(self);
        if (!j) return apply(f, self, args);
        // Only a note wants a good answer: the engine parses the body once, as without the hook,
        // and the note reads the start of the parsed value written out again.
        if (!j.keep && j.st < 400)
          return after(apply(f, self, args), function (v) {
            try { take(j, lead(v), false); } catch (e) {}
            return v;
          });
        return after(apply(textOf, self, []), function (t) {
          take(j, t, true);
          try { return parse(t); } catch (e) {}
          return apply(f, new Resp(t), []);  // the engine's own rejection for this text
        });
      });
      ["arrayBuffer", "bytes"].forEach(function (key) {
        wrap(RP, key, function (f, self, args) {
          var j = claim(self);
          var p = apply(f, self, args);
          return j ? after(p, function (b) {
            try {
              var whole = b.byteLength <= WIDE;
              if (whole || j.peek) take(j, decode(b, whole), whole);
            } catch (e) {}
            return b;
          }) : p;
        });
      });
      wrap(RP, "blob", function (f, self, args) {
        var j = claim(self);
        var p = apply(f, self, args);
        return j && blobText ? after(p, function (b) {
          try {
            var whole = b.size <= WIDE;
            if (whole || j.peek)
              apply(then, apply(blobText, whole ? b : b.slice(0, 2400), []),
                    [function (t) { take(j, t, whole); }, ignore]);
          } catch (e) {}
          return b;
        }) : p;
      });
      wrap(RP, "clone", function (f, self, args) {
        var c = apply(f, self, args);
        var j = apply(mapGet, jobs, [self]);
        if (j && !j.taken) apply(mapSet, jobs, [c, j]);
        return c;
      });
      // A page that takes the stream reads it itself: read a copy alongside, let go with it.
      try {
        var bodyProxy = new Proxy(bodyOf, {
          apply: function (f, self, args) {
            try {
              var j = claim(self);
              if (j) readCopy(self, j);
            } catch (e) {}
            return apply(f, self, args);
          }
        });
        apply(mapSet, wrapped, [bodyProxy, bodyOf]);
        Object.defineProperty(RP, "body", { get: bodyProxy, set: bodyProp.set,
                                            enumerable: bodyProp.enumerable, configurable: true });
      } catch (e) {}
    }

    function seen(r) {
      try {
        var j = job(r);
        if (j) {
          apply(mapSet, jobs, [r, j]);
          if (j.peek && j.st >= 400 && claim(r)) readCopy(r, j);
        }
      } catch (e) {}
      return r;
    }
    wrap(window, "fetch", function (f, self, args) {
      var p = apply(f, self, args);
      try { return apply(then, p, [seen]); } catch (e) { return p; }
    });

    // One load listener per request object, capturing so that it reads the answer before the
    // page's own handlers, which may re-open the object for its next request.
    var proto = window.XMLHttpRequest && XMLHttpRequest.prototype;
    var listened = new WeakSet();
    function loaded() {
      try {
        var x = this;
        if (x.readyState !== 4) return;
        var family = familyPage();
        var u = x.__orvU;
        var keep = !!window.__orvOn && capturedHost(u);
        if (!keep && !family) return;
        var t = "";
        if (x.responseType === "" || x.responseType === "text") t = x.responseText;
        else if (x.responseType === "json") t = stringify(x.response);
        if (t && keep) capture(u, t);
        if (family) note(u, x.status, t);
      } catch (e) {}
    }
    wrap(proto, "open", function (f, self, args) {
      try { self.__orvU = args[1]; } catch (e) {}
      return apply(f, self, args);
    });
    wrap(proto, "send", function (f, self, args) {
      try {
        if (!apply(setHas, listened, [self])) {
          apply(setAdd, listened, [self]);
          apply(listen, self, ["load", loaded, true]);
        }
      } catch (e) {}
      return apply(f, self, args);
    });
  })();

  // ---- Popup hider ----
  (function () {
    if (window.__orvPop) return;
    window.__orvPop = 1;
    if (!onList(location.hostname, POP)) return;

    var AD = /招商|报名|立减|补贴|狂欢|大促|促销|活动|优惠|限时|福利|红包|权益|首单|新客|扶持|助推|专享|专属|赔付|礼包|奖励|返券|免费|试用|特惠|返现|直降|折扣|让利|会场|上新|新功能|新玩法|邀请/;
    var NO = /登录|验证码|安全验证|滑块|拼图|风险|风控|密码|授权|协议|违规|处罚|扣分|封禁|冻结|实名|保证金|申诉|过期|失效|欠费|余额不足|删除|会话明细|聊天记录|历史会话|会话记录|消息记录|会话详情/;
    var NOTE = /(下线|废止|停用|关停|停止服务|变更|调整|升级|迁移|更名|合并|改版)(的)?(通知|公告|说明|提醒)|^(平台|系统|重要)?公告/;
    var HARD = /登录|验证码|安全验证|滑块|拼图|密码|授权|协议|违规|处罚|扣分|封禁|实名|保证金|申诉|欠费|余额不足|删除|会话明细|聊天记录|历史会话|会话记录|消息记录|会话详情/;
    var CTA = /^(立即处理|去处理|去报名|立即报名|马上报名|一键报名|立即参与|立即参加|去参加|去参与|马上参加|立即加入|去看看|立即查看|去查看|立即领取|去领取|立即开通|去开通|立即开启|去开启|一键开启|立即使用|去使用|立即体验|去体验|立即下单|立即投放|去投放|开启投放|立即创建|立即订购|立即购买|立即签约|立即提报|立即抢|马上抢|立即升级|了解详情|查看详情|了解更多)$/;
    var OVERLAYS = "body>*,body>*>*,[role=dialog],[aria-modal=true],[class*=modal],[class*=Modal]," +
                   "[class*=dialog],[class*=Dialog],[class*=popup],[class*=Popup]";
    var BUTTONS = "button,a,[role=button],[class*=btn],[class*=Btn],[class*=button],[class*=Button]";

    window.__orvPopups = window.__orvPopups || [];
    var lastInput = -Infinity;
    ["pointerdown", "mousedown", "keydown", "touchstart"].forEach(function (type) {
      window.addEventListener(type, function () { lastInput = Date.now(); }, true);
    });

    function css(e) { return getComputedStyle(e); }
    function shown(e) {
      var b = e.getBoundingClientRect();
      if (b.width < 1 || b.height < 1) return false;
      var s = css(e);
      return s.display !== "none" && s.visibility !== "hidden" && parseFloat(s.opacity) !== 0;
    }
    function fixedTop(e) {
      var top = null;
      for (var n = e; n && n !== document.body && n !== document.documentElement; n = n.parentElement) {
        if (n.nodeType === 1 && css(n).position === "fixed") top = n;
      }
      return top;
    }
    function txt(e) { return String(e.innerText || e.textContent || "").trim(); }
    function isHidden(e) { return e.getAttribute("data-orv-hidden") === "1"; }
    function hide(e) {
      e.__orvT = e.textContent;
      e.setAttribute("data-orv-hidden", "1");
      e.style.setProperty("display", "none", "important");
    }
    function mark(e) {
      if (e && !isHidden(e)) e.setAttribute("data-orv-user", "1");
    }

    function scan() {
      try {
        var W = window.innerWidth, H = window.innerHeight;
        var mine = Date.now() - lastInput < 4000;
        if (mine) {
          document.querySelectorAll(OVERLAYS).forEach(function (e) {
            try {
              if (css(e).position === "fixed" && shown(e)) mark(e);
              else mark(fixedTop(e));
            } catch (x) {}
          });
          document.querySelectorAll("[data-orv-hidden]").forEach(function (e) {
            if (e.__orvT !== undefined && e.textContent !== e.__orvT) {
              e.removeAttribute("data-orv-hidden");
              e.style.removeProperty("display");
              e.setAttribute("data-orv-user", "1");
            }
          });
        }
        var hidden = [];
        document.querySelectorAll(BUTTONS).forEach(function (btn) {
          try {
            var bt = txt(btn);
            if (!CTA.test(bt) || !shown(btn)) return;
            var box = fixedTop(btn);
            if (!box || isHidden(box) || box.getAttribute("data-orv-user") === "1") return;
            if (hidden.indexOf(box) >= 0) return;
            if (mine) { mark(box); return; }
            var r = box.getBoundingClientRect();
            var cx = r.left + r.width / 2, cy = r.top + r.height / 2;
            if (r.width < 200 || r.height < 60) return;
            if (cx < 0.2 * W || cx > 0.8 * W || cy < 0.15 * H || cy > 0.85 * H) return;
            var t = txt(box);
            if (!t || t.length > 2000) return;
            var t1 = t.split("\n")[0].trim();
            var kind;
            if (AD.test(t) && !NO.test(t)) kind = "ad";
            else if (NOTE.test(t1) && !HARD.test(t)) kind = "notice";
            else return;
            if (box.querySelectorAll("button,[role=button]").length > 15) return;
            hide(box);
            hidden.push(box);
            var title = t.split("\n")[0].slice(0, 60);
            window.__orvPopups.push({ t: title, at: Date.now() });
            post({
              url: "orv:popup",
              body: JSON.stringify({ host: location.hostname, title: title, text: t.slice(0, 200),
                                     btn: bt, kind: kind })
            });
          } catch (x) {}
        });
        if (!hidden.length) return;
        document.querySelectorAll("body>*,body>*>*").forEach(function (e) {
          try {
            if (isHidden(e) || !shown(e)) return;
            var s = css(e);
            if (s.position !== "fixed" || s.pointerEvents === "none" || txt(e)) return;
            var r = e.getBoundingClientRect();
            if (r.width < 0.9 * W || r.height < 0.9 * H) return;
            var bg = s.backgroundColor;
            if (bg === "transparent" || /rgba[(].*, 0[)]$/.test(bg)) return;
            hide(e);
          } catch (x) {}
        });
        [document.body, document.documentElement].forEach(function (e) {
          try {
            if (e && css(e).overflow === "hidden") e.style.setProperty("overflow", "auto", "important");
          } catch (x) {}
        });
      } catch (e) {}
    }

    var pending = false;
    function later() {
      if (pending) return;
      pending = true;
      setTimeout(function () { pending = false; scan(); }, 400);
    }
    function start() {
      try {
        scan();
        new MutationObserver(later).observe(document.documentElement, {
          childList: true, subtree: true, attributes: true, attributeFilter: ["style", "class"]
        });
      } catch (e) {}
    }
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
    else start();
  })();
})();
