// Progress on the launcher and the end-of-work notification: the real shell, the stand-in's
// loading bar and busy button, and a listener on the session bus standing in for the desktop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import {
  Visore, Casa, Shell, avviaDesktop, fermaDesktop, attendi, pausa, proprieta, xdotool, RADICE,
} from './ambiente.mjs';

const visore = new Visore();
let bus;
const sulBus = [];
before(async () => {
  await avviaDesktop();
  await visore.avvia();
  bus = spawn('/usr/bin/python3', [path.join(RADICE, 'tests/e2e/strumenti/bus.py')], { stdio: ['ignore', 'pipe', 'inherit'] });
  readline.createInterface({ input: bus.stdout }).on('line', (riga) => sulBus.push(JSON.parse(riga)));
  await attendi(() => sulBus.some((e) => e.tipo === 'pronto'), 'il servizio di notifiche di prova', 15000);
});
after(async () => { bus?.kill(); await visore.ferma(); fermaDesktop(); });

const passo = (n) => async () => (await visore.eventi('passo-avanzamento')).some((e) => e.indice === n);
const urgente = async (id) => /urgency hint bit is set/i.test(await proprieta(id, 'WM_HINTS'));

test('launcher progress, and one notification with the attention request only while the window is in the background', async () => {
  await visore.scenario({
    passi_avanzamento: [
      { dopo_ms: 1500, barra: 45 },
      { dopo_ms: 2500, barra: 120 },
      { dopo_ms: 3500, barra: null },
      { dopo_ms: 4000, occupato: true },
      { dopo_ms: 9500, occupato: false },
      { dopo_ms: 12000, occupato: true },
      { dopo_ms: 17500, occupato: false },
    ],
  });
  const casa = new Casa();
  const shell = new Shell(casa, [], { env: { LANGUAGE: 'de' } });
  let altra;
  try {
    const id = await shell.finestra();
    await attendi(passo(3), 'la barra nascosta', 30000);
    const voce = `application://${path.basename(casa.cartellaApp())}.desktop`;
    const lanciatore = () => sulBus.filter((e) => e.tipo === 'lanciatore' && e.voce === voce);
    await attendi(() => lanciatore().some((e) => e.visibile && e.progress === 1), 'la barra piena sul lanciatore');
    await attendi(() => lanciatore().at(-1)?.visibile === false, 'la barra tolta dal lanciatore');
    const visti = lanciatore().map((e) => (e.visibile ? e.progress : 'nascosta'));
    assert.deepEqual(visti.filter((v, i) => v !== visti[i - 1]), ['nascosta', 0.45, 1, 'nascosta']);

    // Another window takes the focus during the first busy period.
    await attendi(passo(4), 'il pulsante al lavoro');
    altra = spawn('xmessage', ['-name', 'altra', 'altra finestra'], { stdio: 'ignore' });
    const idAltra = await attendi(async () => (await xdotool('search', '--onlyvisible', '--class', 'Xmessage').catch(() => '')).split('\n')[0], 'l\'altra finestra');
    await xdotool('windowactivate', '--sync', idAltra).catch(() => {});
    const notifiche = () => sulBus.filter((e) => e.tipo === 'notifica');
    await attendi(() => notifiche().length === 1, 'la notifica', 20000);
    assert.equal(notifiche()[0].titolo, 'Tarno 3D Viewer');
    assert.equal(notifiche()[0].corpo, 'Die Berechnung ist fertig.');
    await attendi(() => urgente(id), 'la richiesta di attenzione');
    // The user comes back: the request ends.
    await xdotool('windowactivate', '--sync', id).catch(() => {});
    await attendi(async () => !(await urgente(id)), 'la richiesta di attenzione tolta');

    // The second busy period ends with the window in front: nothing more.
    await attendi(passo(6), 'la fine del secondo periodo', 30000);
    await pausa(1500);
    assert.equal(notifiche().length, 1);
    assert.equal(await urgente(id), false);
  } finally {
    altra?.kill();
    await shell.termina();
    casa.pulisci();
  }
});
