// The model cache on disk through the real engine: a record larger than the shell answers in
// memory goes out through cache_scrivi and comes back through cache_leggi read from disk, byte
// for byte and type for type, both by the command function and by the bridge's cacheDisco. Ten
// rounds in a row: each read is a hand-over from disk, and the page allocates enough between them
// for its collector to run while a hand-over is under way.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi } from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });

test('a 10 MiB record is written and read back whole ten times, and stays in the cache folder', async () => {
  await visore.reset();
  await visore.scenario({ banco_cache_mb: 10, banco_cache_giri: 10, banco_cache_via: 'auto' });
  const casa = new Casa();
  const shell = new Shell(casa, []);
  try {
    await shell.finestra();
    const fine = await attendi(async () => (await visore.eventi('banco-fine'))[0], 'la fine della prova della cache');
    const giri = await visore.eventi('banco');
    assert.equal(fine.via, 'disco');
    assert.equal(giri.length, 10);
    for (const giro of giri) {
      assert.equal(giro.errore, undefined, `round ${giro.giro}: ${giro.errore}`);
      assert.ok(giro.pacchetto > 10 * 1024 * 1024, `packet of ${giro.pacchetto} bytes`);
      assert.equal(giro.ok, true, `round ${giro.giro}: cache_leggi gave back what cache_scrivi stored`);
      assert.equal(giro.ok_ponte, true, `round ${giro.giro}: cacheDisco.leggi gave back what cacheDisco.scrivi stored`);
      assert.ok(giro.leggi_ponte_ms < 30000, `round ${giro.giro}: cacheDisco.leggi took ${giro.leggi_ponte_ms} ms`);
    }
    const cartella = path.join(casa.cache, 'example.tarno.viewer.prova', 'modelli');
    const voci = fs.readdirSync(cartella).filter((n) => n.endsWith('.bin'));
    assert.deepEqual(voci.map((n) => fs.statSync(path.join(cartella, n)).size), [giri[9].pacchetto]);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});
