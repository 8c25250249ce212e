// How much text the page shows: the monitor reads a page once this stops growing.
(function () {
  return document.body ? document.body.innerText.length : 0;
})
