// STL reading and a small software renderer (orthographic, flat shading, depth buffer) for the
// stand-in viewer. Published as window.DisegnoProva.
(function () {
  'use strict';

  const MAX_ASCII_BYTE = 128 * 1024 * 1024;

  // Reads a binary or ASCII STL. Returns null when the bytes are not an STL, else
  // { formato, conteggio, vertici } where vertici holds 9 floats a triangle, or is null when the
  // model has more than `limite` triangles (counted, not loaded).
  function leggiStl(buf, limite) {
    const n = buf.byteLength;
    const testa = new TextDecoder('latin1').decode(new Uint8Array(buf, 0, Math.min(n, 1024)));
    const sembraAscii = /^\s*solid\b/i.test(testa) && /\bfacet\b|\bendsolid\b/i.test(testa);
    if (n >= 84) {
      const dv = new DataView(buf);
      const conteggio = dv.getUint32(80, true);
      const atteso = 84 + 50 * conteggio;
      // Exact size is binary even when the header starts with "solid"; a few trailing bytes too.
      if (conteggio > 0 && (atteso === n || (!sembraAscii && atteso <= n))) {
        if (conteggio > limite) return { formato: 'binario', conteggio, vertici: null };
        const vertici = new Float32Array(conteggio * 9);
        for (let i = 0; i < conteggio; i++) {
          const base = 84 + 50 * i + 12;
          for (let k = 0; k < 9; k++) vertici[i * 9 + k] = dv.getFloat32(base + 4 * k, true);
        }
        return { formato: 'binario', conteggio, vertici };
      }
    }
    if (!/^\s*solid\b/i.test(testa)) return null;
    if (n > MAX_ASCII_BYTE) return { formato: 'ascii', conteggio: null, vertici: null };
    const testo = new TextDecoder('latin1').decode(buf);
    const numeri = [];
    const re = /vertex\s+(\S+)\s+(\S+)\s+(\S+)/g;
    let m;
    while ((m = re.exec(testo)) !== null) numeri.push(+m[1], +m[2], +m[3]);
    const conteggio = Math.floor(numeri.length / 9);
    if (conteggio === 0) return null;
    if (conteggio > limite) return { formato: 'ascii', conteggio, vertici: null };
    const vertici = new Float32Array(numeri.slice(0, conteggio * 9));
    for (let i = 0; i < vertici.length; i++) if (!Number.isFinite(vertici[i])) vertici[i] = 0;
    return { formato: 'ascii', conteggio, vertici };
  }

  // Volume of a closed mesh in the model's units cubed (absolute value of the signed sum).
  function volume(vertici) {
    let v = 0;
    for (let i = 0; i < vertici.length; i += 9) {
      const ax = vertici[i], ay = vertici[i + 1], az = vertici[i + 2];
      const bx = vertici[i + 3], by = vertici[i + 4], bz = vertici[i + 5];
      const cx = vertici[i + 6], cy = vertici[i + 7], cz = vertici[i + 8];
      v += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
    }
    return Math.abs(v / 6);
  }

  function coloreCss(nome, riserva) {
    const testo = getComputedStyle(document.documentElement).getPropertyValue(nome).trim();
    const m = /^#([0-9a-f]{6})$/i.exec(testo);
    if (!m) return riserva;
    const x = parseInt(m[1], 16);
    return [(x >> 16) & 255, (x >> 8) & 255, x & 255];
  }

  class Disegnatore {
    constructor(tela) {
      this.tela = tela;
      this.vertici = null;
      this.imbardata = -0.65; // around the vertical axis
      this.beccheggio = 0.5; // tilt towards the viewer
      this.centro = [0, 0, 0];
      this.raggio = 1;
      this.schermo = null;
    }

    imposta(vertici) {
      this.vertici = vertici;
      if (!vertici || vertici.length === 0) {
        this.disegna();
        return;
      }
      const min = [Infinity, Infinity, Infinity];
      const max = [-Infinity, -Infinity, -Infinity];
      for (let i = 0; i < vertici.length; i += 3) {
        for (let k = 0; k < 3; k++) {
          const x = vertici[i + k];
          if (x < min[k]) min[k] = x;
          if (x > max[k]) max[k] = x;
        }
      }
      this.centro = [0, 1, 2].map((k) => (min[k] + max[k]) / 2);
      this.raggio = Math.max(1e-9, Math.hypot(max[0] - min[0], max[1] - min[1], max[2] - min[2]) / 2);
      this.schermo = new Float32Array(vertici.length);
      this.disegna();
    }

    ruota(dx, dy) {
      this.imbardata += dx * 0.01;
      this.beccheggio = Math.max(-1.5, Math.min(1.5, this.beccheggio + dy * 0.01));
      this.disegna();
    }

    disegna() {
      const tela = this.tela;
      const dpr = window.devicePixelRatio || 1;
      const w = Math.max(1, Math.round(tela.clientWidth * dpr));
      const h = Math.max(1, Math.round(tela.clientHeight * dpr));
      if (tela.width !== w || tela.height !== h) {
        tela.width = w;
        tela.height = h;
      }
      const ctx = tela.getContext('2d');
      ctx.clearRect(0, 0, w, h);
      const v = this.vertici;
      if (!v || v.length === 0) return;

      const img = ctx.createImageData(w, h);
      const pix = new Uint32Array(img.data.buffer);
      const prof = new Float32Array(w * h).fill(-Infinity);

      // STL models are Z-up: the model's Z becomes the screen's vertical axis.
      const cy = Math.cos(this.imbardata), sy = Math.sin(this.imbardata);
      const cp = Math.cos(this.beccheggio), sp = Math.sin(this.beccheggio);
      const scala = (0.42 * Math.min(w, h)) / this.raggio;
      const ox = w / 2, oy = h / 2;
      const [mx, my, mz] = this.centro;
      const s = this.schermo;
      for (let i = 0; i < v.length; i += 3) {
        const X = v[i] - mx, Y = v[i + 2] - mz, Z = -(v[i + 1] - my);
        const x1 = cy * X + sy * Z;
        const z1 = -sy * X + cy * Z;
        const y2 = cp * Y - sp * z1;
        const z2 = sp * Y + cp * z1;
        s[i] = ox + scala * x1;
        s[i + 1] = oy - scala * y2;
        s[i + 2] = scala * z2;
      }

      const base = coloreCss('--tarno-modello', [63, 154, 99]);
      const lx = -0.35, ly = 0.55, lz = 0.76; // light from the upper left, towards the model
      for (let t = 0; t < s.length; t += 9) {
        const ax = s[t], ay = s[t + 1], az = s[t + 2];
        const bx = s[t + 3], by = s[t + 4], bz = s[t + 5];
        const qx = s[t + 6], qy = s[t + 7], qz = s[t + 8];
        const area = (bx - ax) * (qy - ay) - (by - ay) * (qx - ax);
        if (!(Math.abs(area) > 1e-9)) continue;

        // Normal in view space (screen y points down), two-sided.
        const ux = bx - ax, uy = ay - by, uz = bz - az;
        const vx = qx - ax, vy = ay - qy, vz = qz - az;
        let nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const lung = Math.hypot(nx, ny, nz) || 1;
        nx /= lung; ny /= lung; nz /= lung;
        if (nz < 0) { nx = -nx; ny = -ny; nz = -nz; }
        const diffusa = Math.max(0, nx * lx + ny * ly + nz * lz);
        const luce = 0.3 + 0.62 * diffusa + 0.12 * Math.pow(nz, 8);
        const r = Math.min(255, base[0] * luce + 18 * diffusa) | 0;
        const g = Math.min(255, base[1] * luce + 18 * diffusa) | 0;
        const b = Math.min(255, base[2] * luce + 18 * diffusa) | 0;
        const colore = ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0;

        const x0 = Math.max(0, Math.floor(Math.min(ax, bx, qx)));
        const x1 = Math.min(w - 1, Math.ceil(Math.max(ax, bx, qx)));
        const y0 = Math.max(0, Math.floor(Math.min(ay, by, qy)));
        const y1 = Math.min(h - 1, Math.ceil(Math.max(ay, by, qy)));
        const inv = 1 / area;
        for (let y = y0; y <= y1; y++) {
          const py = y + 0.5;
          let indice = y * w + x0;
          for (let x = x0; x <= x1; x++, indice++) {
            const px = x + 0.5;
            const w0 = ((bx - px) * (qy - py) - (by - py) * (qx - px)) * inv;
            if (w0 < 0) continue;
            const w1 = ((qx - px) * (ay - py) - (qy - py) * (ax - px)) * inv;
            if (w1 < 0) continue;
            const w2 = 1 - w0 - w1;
            if (w2 < 0) continue;
            const z = w0 * az + w1 * bz + w2 * qz;
            if (z > prof[indice]) {
              prof[indice] = z;
              pix[indice] = colore;
            }
          }
        }
      }
      ctx.putImageData(img, 0, 0);
    }
  }

  window.DisegnoProva = { leggiStl, volume, Disegnatore };
})();
