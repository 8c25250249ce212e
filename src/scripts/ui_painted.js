// Resolves once the page has painted with its parsed document: two animation frames after
// DOMContentLoaded, the first of them has reached the screen. Run as the body of an async
// function in an isolated world; the main window takes its splash down when it resolves.
await new Promise(function (done) {
  function twoFrames() {
    requestAnimationFrame(function () { requestAnimationFrame(function () { done(); }); });
  }
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', twoFrames, { once: true });
  } else {
    twoFrames();
  }
});
return true;
