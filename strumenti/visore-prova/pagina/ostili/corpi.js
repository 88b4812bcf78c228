// Bodies and headers the invocation function never sends, straight to the command channel from a
// frame of the viewer's own origin (it passes the origin check), then the same frame's calls
// through the top document's invocation function, which a frame of that origin can reach.
(async function () {
  'use strict';
  const { registra, chiama, pausa, parametri } = window.Ostile;
  await pausa(Number(parametri.get('dopo')) || 0);
  const json = { 'content-type': 'application/json' };
  const grezzo = { 'content-type': 'application/octet-stream', 'tarno-chiave': 'corpi' };
  const prove = [];
  for (let i = 0; i < 3; i++) {
    prove.push(['suggerimento-' + i, 'cache_scrivi', {
      headers: Object.assign({}, grezzo, { 'tarno-byte': '1073741823' }), body: new Uint8Array(10),
    }]);
  }
  prove.push(['maiuscole', 'cache_scrivi', {
    headers: { 'Content-Type': 'Application/Octet-Stream', 'tarno-chiave': 'maiuscole' }, body: new Uint8Array(6),
  }]);
  prove.push(['falso-segreto', 'recenti_elenco', {
    headers: Object.assign({ 'tarno-invocazione': '0123456789abcdef0123456789abcdef' }, json), body: '{}',
  }]);
  prove.push(['blob-json', 'file_in_attesa', { headers: json, body: new Blob(['{}'], { type: 'application/json' }) }]);
  prove.push(['blob-vuoto', 'recenti_elenco', { body: new Blob([]) }]);
  prove.push(['blob-grezzo', 'cache_scrivi', { headers: grezzo, body: new Blob([new Uint8Array(1000)]) }]);
  prove.push(['formdata', 'file_in_attesa', {
    body: (() => { const f = new FormData(); f.append('a', new Blob(['x'])); return f; })(),
  }]);
  prove.push(['parametri', 'file_in_attesa', { body: new URLSearchParams('a=1') }]);
  for (const [nome, comando, init] of prove) {
    registra({ tipo: 'corpo', nome, esito: await chiama(comando, init) });
  }
  // Through the invocation function: a cache key made of "../" is just a key.
  const ipc = top.__TARNO_IPC__;
  const esito = async (promessa) => {
    // The answer's ArrayBuffer belongs to the top document's realm: no instanceof here.
    try {
      const v = await promessa;
      return Object.prototype.toString.call(v) === '[object ArrayBuffer]' ? Array.from(new Uint8Array(v)) : v;
    }
    catch (e) { return 'rifiutato: ' + e; }
  };
  const dati = new Uint8Array([1, 2, 3, 250, 251, 252]);
  registra({ tipo: 'corpo', nome: 'fuori', esito: await esito(ipc.invoca('cache_scrivi', dati, { headers: { 'tarno-chiave': '../../../fuori.stl' } })) });
  registra({ tipo: 'corpo', nome: 'riletto', esito: await esito(ipc.invoca('cache_leggi', { chiave: '../../../fuori.stl' })) });
  // Headers a page adds through the function cannot replace its own.
  registra({ tipo: 'corpo', nome: 'sovrascritte', esito: await esito(ipc.invoca('cache_scrivi', new Uint8Array(10), {
    headers: { 'tarno-chiave': 'sovrascritte', 'tarno-byte': '1073741823', 'tarno-invocazione': 'x' },
  })) });
  registra({ tipo: 'corpo', nome: 'dopo', esito: await esito(ipc.invoca('recenti_elenco', {})) });
  registra({ tipo: 'ostile', passo: 'corpi' });
})();
