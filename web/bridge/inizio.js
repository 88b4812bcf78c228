// Tarno 3D Viewer — bridge between the hosted viewer and what hands it files: the desktop shell
// (runtime "guscio", which injects this text before every document of its window, right after
// its marker window.__TARNO_GUSCIO__), the installed web app (launch queue) and the plain web
// site (where it only answers the viewer's questions). The viewer page loads this same file
// itself; the first copy evaluated wins.
//
// The files of this folder are joined at build time, in the order web/CMakeLists.txt lists them,
// into one closure: one plain script, every file sees the others' names. Nothing here may throw
// into the page: every touch of the page, the viewer or the shell is guarded, and failures are
// logged or ignored.
//
// This first file: installation guards, the runtime, the closure's shared state.

// The shell and the page both load this script: the first copy wins.
try {
  if (window.TarnoPonte) return;
} catch (e) {
  return;
}
// Inside a frame (the viewer embedded in the maker's site) there is nothing to do.
try {
  if (window.top !== window.self) return;
} catch (e) {
  return;
}

var guscio = null;
try {
  guscio = window[PROTOCOLLO.GLOBALE_GUSCIO] || null;
} catch (e) {
  guscio = null;
}
// The shell's own startup page is served from its asset origin: it talks to the shell by
// itself and needs no bridge.
if (guscio && suOrigineLocale()) return;

// Declared before anything else is touched: in the shell this runs before the document has an
// element, and a copy that failed before declaring itself would let the page's own copy
// install a second bridge.
var TarnoPonte = {};
try {
  window.TarnoPonte = TarnoPonte;
} catch (e) {
  return;
}

var RUNTIME_GUSCIO = 'guscio';
var RUNTIME_PWA = 'pwa';

var standalone = false;
try {
  standalone =
    !!(window.matchMedia && window.matchMedia('(display-mode: standalone)').matches) ||
    (window.navigator && window.navigator.standalone === true);
} catch (e) {
  standalone = false;
}
var fetchOriginale = null;
try {
  fetchOriginale = typeof window.fetch === 'function' ? window.fetch : null;
} catch (e) {
  fetchOriginale = null;
}

// --- Closure state ---------------------------------------------------------------------------

var pronto = false; // the viewer is ready: load fired and handleFile is a function
var inAttesaDiPronto = []; // functions waiting for readiness, in arrival order
var aperturaNativa = false; // a file given by the system is on its way or has arrived
var daPonte = false; // true only during this script's own synchronous handleFile call
var ritirando = false; // a pull of pending files from the shell is running
var ancora = false; // the shell announced a file while a pull was running
