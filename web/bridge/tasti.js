// Shell keys, context menu, guarded reload.

function armaTastiGuscio() {
  window.addEventListener(
    'keydown',
    function (e) {
      var tasto = e.key;
      var ricaricare = tasto === 'F5' || ((e.ctrlKey || e.metaKey) && (tasto === 'r' || tasto === 'R'));
      if (!ricaricare) return;
      e.preventDefault();
      ricarica();
    },
    true
  );
  document.addEventListener('contextmenu', function (e) {
    var t = e.target;
    try {
      if (t && typeof t.closest === 'function' && t.closest('input, textarea, [contenteditable="true"]')) {
        return; // copy and paste stay available where text is typed
      }
    } catch (x) {
      // fall through: no menu
    }
    e.preventDefault();
  });
}

// A reload without network would show the web engine's error page: probe first.
function ricarica() {
  return sonda().then(function (sano) {
    try {
      if (sano) window.location.reload();
      else mostraVelo();
    } catch (e) {
      // nothing else to do
    }
  });
}
