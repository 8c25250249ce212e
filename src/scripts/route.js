// Switches the service UI to one of its routes ("#/orders"). The shell appends the route as a
// JSON string literal, so no text in it can become code.
(function (route) {
  location.hash = route;
})
