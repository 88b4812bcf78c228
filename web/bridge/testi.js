// Page texts in the four languages of the product.

var TESTI_APP = {
  it: {
    recenti: 'Aperti di recente',
    nessuno: 'Nessun file recente',
    sparito: "Il file non c'è più: è stato spostato o cancellato.",
    salvato: 'File salvato.',
    salvaErrore: 'Salvataggio non riuscito.'
  },
  en: {
    recenti: 'Recently opened',
    nessuno: 'No recent files',
    sparito: 'The file is gone: it was moved or deleted.',
    salvato: 'File saved.',
    salvaErrore: 'Saving failed.'
  },
  de: {
    recenti: 'Zuletzt geöffnet',
    nessuno: 'Keine zuletzt geöffneten Dateien',
    sparito: 'Die Datei ist nicht mehr da: verschoben oder gelöscht.',
    salvato: 'Datei gespeichert.',
    salvaErrore: 'Speichern fehlgeschlagen.'
  },
  fr: {
    recenti: 'Ouverts récemment',
    nessuno: 'Aucun fichier récent',
    sparito: "Le fichier n'existe plus : déplacé ou supprimé.",
    salvato: 'Fichier enregistré.',
    salvaErrore: "Échec de l'enregistrement."
  }
};

var TESTI = {
  it: {
    titolo: 'Connessione Assente',
    nota: 'Verifica la connessione Internet e riprova.',
    riprova: 'Riprova',
    verifica: 'Verifica in corso…'
  },
  en: {
    titolo: 'No Connection',
    nota: 'Check your Internet connection and try again.',
    riprova: 'Try again',
    verifica: 'Checking…'
  },
  de: {
    titolo: 'Keine Verbindung',
    nota: 'Prüfen Sie die Internetverbindung und versuchen Sie es erneut.',
    riprova: 'Erneut versuchen',
    verifica: 'Wird geprüft…'
  },
  fr: {
    titolo: 'Connexion absente',
    nota: 'Vérifiez la connexion Internet et réessayez.',
    riprova: 'Réessayer',
    verifica: 'Vérification…'
  }
};
