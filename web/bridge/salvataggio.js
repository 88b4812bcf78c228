// The save hook (shell only): converted model bytes saved through the shell's own dialog.

// The formats the save hook hands to the shell; the shell offers the same ones.
var FORMATI_SALVA = ['stl', 'obj', 'ply', '3mf', 'glb'];

// Saves converted model bytes through the shell's own dialog. Resolves true when saved, false
// when the user cancelled or the save failed (the page is told by a notice); never rejects.
function salvaModello(buf, formato) {
  var t = testiApp();
  if (FORMATI_SALVA.indexOf(formato) < 0) return Promise.resolve(false);
  var byte;
  try {
    byte = ArrayBuffer.isView(buf)
      ? new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength)
      : new Uint8Array(buf);
  } catch (e) {
    byte = null;
  }
  var invio = byte ? invoca('salva_modello', byte, conIntestazione(PROTOCOLLO.INTESTAZIONE_FORMATO, formato))
    : Promise.reject(new Error('corpo non binario'));
  return invio.then(
    function (salvato) {
      if (!salvato) return false;
      avviso(t.salvato, 'success');
      return true;
    },
    function () {
      avviso(t.salvaErrore, 'error');
      return false;
    }
  );
}
