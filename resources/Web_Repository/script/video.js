// Slide-show engine of the web albums. The album build copies this file into
// the album's "script" folder and appends its own functions: ingrandisci(),
// which opens "slideshow.htm" in the frame "principale", and writeArticle(),
// which returns the HTML of one picture of arrNews (script/picdata.js).
//
// Pictures are numbered from 1 here, as in the calls picdata.js builds:
// runPage(first, last, delay) shows picture `first` and, when `last` lies
// beyond it, goes on to the next one every `delay` milliseconds (read again
// from the "tempo" list before each step) until `last`; ferma(i, j, delay)
// stops and shows picture i.

// Number of the play icon: 2 while the show plays, 1 when it stands.
var img = 1;
var slideTimer = null;

function slideCount() {
  return (typeof arrNews === "undefined") ? 0 : arrNews.length;
}

function slideIndex(i) {
  var n = slideCount();
  i = parseInt(i, 10);
  if (isNaN(i) || i < 1) i = 1;
  if (i > n) i = n;
  return i;
}

function slideDelay(delay) {
  var list = document.getElementById("tempo");
  var d = parseInt(list ? list.value : delay, 10);
  if (isNaN(d) || d < 500) d = 6000;
  return d;
}

function stopTimer() {
  if (slideTimer !== null) {
    clearTimeout(slideTimer);
    slideTimer = null;
  }
}

function showPicture(i) {
  var layer = document.getElementById("newsLayer");
  if (!layer || slideCount() === 0) return;
  layer.innerHTML = writeArticle(slideIndex(i) - 1);
  layer.style.visibility = "visible";
}

function runPage(first, last, delay) {
  stopTimer();
  if (slideCount() === 0) return;
  first = slideIndex(first);
  last = slideIndex(last);
  img = (last > first) ? 2 : 1;
  showPicture(first);
  if (last > first) {
    slideTimer = setTimeout(function () {
      slideTimer = null;
      runPage(first + 1, last, slideDelay(delay));
    }, slideDelay(delay));
  }
}

function ferma(i, j, delay) {
  stopTimer();
  img = 1;
  if (slideCount() > 0) showPicture(i);
}

// Called by slideshow.htm when it has loaded: "?first,last" names the
// pictures to show, as ingrandisci() passed them.
function startSlideShow(delay) {
  var args = window.location.search.replace(/^\?/, "").split(",");
  var first = slideIndex(args[0] || 1);
  var last = slideIndex(args.length > 1 ? args[1] : first);
  runPage(first, last, delay);
}

