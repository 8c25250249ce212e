// Touches the tab's own address with its cookies so the site's session stays alive. Answers 1
// at once: the evaluation must not wait for, or try to return, the request's promise.
(function () {
  fetch(location.href, { credentials: 'include', cache: 'no-store' })
    .then(function (r) { return r.status; })
    .catch(function () { return 0; });
  return 1;
})
