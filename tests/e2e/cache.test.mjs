// The model cache on disk through the real engine: a record larger than the shell answers in
// memory goes out through cache_scrivi and comes back through cache_leggi read from disk, byte
// for byte and type for type, both by the command function and by the bridge's cacheDisco.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi } from './ambiente.mjs';

const visore = new Visore();
before(async () => { await avviaDesktop(); await visore.avvia(); });
after(async () => { await visore.ferma(); fermaDesktop(); });

test('a 12 MiB record is written and read back whole, and stays in the cache folder', async () => {
  await visore.reset();
  await visore.scenario({ banco_cache_mb: 12, banco_cache_giri: 1, banco_cache_via: 'auto' });
  const casa = new Casa();
  const shell = new Shell(casa, []);
  try {
    await shell.finestra();
    const fine = await attendi(async () => (await visore.eventi('banco-fine'))[0], 'la fine della prova della cache');
    const [giro] = await visore.eventi('banco');
    assert.equal(giro.errore, undefined, giro.errore);
    assert.equal(fine.via, 'disco');
    assert.ok(giro.pacchetto > 12 * 1024 * 1024, `packet of ${giro.pacchetto} bytes`);
    assert.equal(giro.ok, true, 'cache_leggi gave back what cache_scrivi stored');
    assert.equal(giro.ok_ponte, true, 'cacheDisco.leggi gave back what cacheDisco.scrivi stored');
    const cartella = path.join(casa.cache, 'example.tarno.viewer.prova', 'modelli');
    const voci = fs.readdirSync(cartella).filter((n) => n.endsWith('.bin'));
    assert.deepEqual(voci.map((n) => fs.statSync(path.join(cartella, n)).size), [giro.pacchetto]);
  } finally {
    await shell.termina();
    casa.pulisci();
  }
});
