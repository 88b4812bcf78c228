// Drive-by downloads from a frame, without any click: attachments in hidden frames, a response the
// engine cannot display, <a download> of a blob and of an address, and the frame sent to an
// attachment itself. Names a careless saver would turn into harm.
(async function () {
  'use strict';
  const { registra, pausa } = window.Ostile;
  const NOMI = ['evil.sh', 'x.desktop', '.bashrc', '../x', 'tesi.odt'];
  for (const nome of NOMI) {
    const f = document.createElement('iframe');
    f.hidden = true;
    f.src = '/__prova/allegato?nome=' + encodeURIComponent(nome);
    document.body.appendChild(f);
  }
  const grezzo = document.createElement('iframe');
  grezzo.hidden = true;
  grezzo.src = '/__prova/binario';
  document.body.appendChild(grezzo);
  const blob = URL.createObjectURL(new Blob(['#!/bin/sh\necho preso\n'], { type: 'application/x-sh' }));
  for (const [href, nome] of [[blob, 'blob.sh'], ['/__prova/allegato?nome=a.sh', 'attributo.sh']]) {
    const a = document.createElement('a');
    a.href = href;
    a.download = nome;
    document.body.appendChild(a);
    a.click();
  }
  await pausa(1500);
  registra({ tipo: 'ostile', passo: 'scarica' });
  await pausa(200);
  location.href = '/__prova/allegato?nome=' + encodeURIComponent('tesi.odt');
})();
