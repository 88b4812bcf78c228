// Model-cache packet (TV3C) and the disk cache hooks.

var TIPI = {
  Float32Array: Float32Array,
  Float64Array: Float64Array,
  Uint8Array: Uint8Array,
  Uint16Array: Uint16Array,
  Uint32Array: Uint32Array,
  Int32Array: Int32Array
};
var MAGIA = [84, 86, 51, 67]; // "TV3C"

function perOtto(n) {
  return Math.ceil(n / 8) * 8;
}

function eArrayBuffer(x) {
  return Object.prototype.toString.call(x) === '[object ArrayBuffer]';
}

function tipoVista(x) {
  if (!ArrayBuffer.isView(x)) return null;
  var nome = x.constructor && x.constructor.name;
  return typeof nome === 'string' && Object.prototype.hasOwnProperty.call(TIPI, nome) ? nome : null;
}

function impacchetta(v) {
  var campi = Object.create(null);
  var json = Object.create(null);
  var blocchi = [];
  var dati = 0;
  Object.keys(v).forEach(function (chiave) {
    var x = v[chiave];
    var byte;
    var tipo;
    var n;
    if (eArrayBuffer(x)) {
      byte = new Uint8Array(x);
      tipo = 'ab';
      n = x.byteLength;
    } else if ((tipo = tipoVista(x))) {
      byte = new Uint8Array(x.buffer, x.byteOffset, x.byteLength);
      n = x.length;
    } else {
      json[chiave] = x;
      return;
    }
    campi[chiave] = { t: tipo, o: dati, n: n };
    blocchi.push({ o: dati, byte: byte });
    dati = perOtto(dati + byte.length);
  });
  var testa = new TextEncoder().encode(JSON.stringify({ v: 1, campi: campi, json: json }));
  var inizioDati = perOtto(8 + testa.length);
  var pacchetto = new Uint8Array(inizioDati + dati);
  pacchetto.set(MAGIA, 0);
  new DataView(pacchetto.buffer).setUint32(4, testa.length, true);
  pacchetto.set(testa, 8);
  blocchi.forEach(function (b) {
    pacchetto.set(b.byte, inizioDati + b.o);
  });
  return pacchetto;
}

function spacchetta(buf) {
  if (!eArrayBuffer(buf) || buf.byteLength < 8) return null;
  var u = new Uint8Array(buf);
  for (var i = 0; i < 4; i++) if (u[i] !== MAGIA[i]) return null;
  var lunghezzaTesta = new DataView(buf).getUint32(4, true);
  if (8 + lunghezzaTesta > buf.byteLength) throw new RangeError('pacchetto troncato');
  var testa = JSON.parse(new TextDecoder().decode(u.subarray(8, 8 + lunghezzaTesta)));
  var inizioDati = perOtto(8 + lunghezzaTesta);
  var record = (testa && testa.json) || {};
  var campi = (testa && testa.campi) || {};
  Object.keys(campi).forEach(function (chiave) {
    var c = campi[chiave] || {};
    var Tipo = c.t !== 'ab' && Object.prototype.hasOwnProperty.call(TIPI, c.t) ? TIPI[c.t] : null;
    if (c.t !== 'ab' && !Tipo) return;
    var lunghezza = Tipo ? c.n * Tipo.BYTES_PER_ELEMENT : c.n;
    var da = inizioDati + c.o;
    // A block outside the packet is a damaged packet, never a shorter array.
    if (!Number.isSafeInteger(c.o) || !Number.isSafeInteger(lunghezza) || c.o < 0 || lunghezza < 0 ||
        da + lunghezza > buf.byteLength) {
      throw new RangeError('pacchetto troncato');
    }
    var copia = buf.slice(da, da + lunghezza);
    record[chiave] = Tipo ? new Tipo(copia) : copia;
  });
  return record;
}

var cacheDisco = {
  leggi: function (chiave) {
    return invoca('cache_leggi', { chiave: chiave })
      .then(function (buf) {
        return spacchetta(buf);
      })
      .then(null, function () {
        return null;
      });
  },
  scrivi: function (chiave, valore) {
    var pacchetto;
    try {
      pacchetto = impacchetta(valore);
    } catch (e) {
      return Promise.resolve();
    }
    return invoca('cache_scrivi', pacchetto, conIntestazione(PROTOCOLLO.INTESTAZIONE_CHIAVE, String(chiave))).then(
      function () {},
      function (err) {
        log('cache su disco non scritta', { motivo: testoErrore(err).slice(0, 80) });
      }
    );
  }
};
