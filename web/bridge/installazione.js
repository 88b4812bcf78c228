// Installation: every piece armed in its runtime, and the page global TarnoPonte published.

function passo(fn) {
  try {
    fn();
  } catch (e) {
    // a step that fails leaves the others standing
  }
}

passo(armaPronto);

if (!guscio) {
  passo(armaLaunchQueue);
  if (standalone) {
    quandoPronto(function () {
      setTimeout(function () {
        if (!aperturaNativa) togliInArrivo();
      }, 800);
    });
  }
}

passo(armaSorveglianza);

if (guscio) {
  suDocumento(function () {
    document.documentElement.classList.add('pelto-desktop');
  });
  passo(armaTastiGuscio);
  quandoPronto(function () {
    log('guscio desktop', {
      runtime: RUNTIME_GUSCIO,
      versione: (guscio && guscio.versione) || '',
      piattaforma: (navigator && navigator.platform) || ''
    });
  });
  quandoPronto(avvolgiHandleFile);
  quandoPronto(sorvegliaAvanzamento);
  quandoPronto(ritiraFile);
}

TarnoPonte.desktop = !!guscio;
TarnoPonte.pwa = standalone;
TarnoPonte.fileInArrivo = function () {
  quandoPronto(ritiraFile);
};
TarnoPonte.aperturaNativa = aperturaNativa;
TarnoPonte.riprendereSiPuo = riprendereSiPuo;
TarnoPonte.apri = function (file) {
  quandoPronto(function () {
    apri(file);
  });
};
TarnoPonte.cacheDisco = guscio ? cacheDisco : null;
TarnoPonte.salvaModello = guscio ? salvaModello : null;
TarnoPonte.mostraRecenti = guscio ? mostraRecenti : null;
TarnoPonte.ricarica = guscio ? ricarica : null;
TarnoPonte._pacco = { impacchetta: impacchetta, spacchetta: spacchetta };
TarnoPonte.connessione = {
  sonda: sonda,
  mostra: mostraVelo,
  nascondi: nascondiVelo,
  riprova: riprova
};
