// A paused clock for the page tests in engines whose driver has none of its own: Date,
// performance.now and the timer functions follow a time that moves only when the test says
// `window.__orologio.avanza(ms)`, which fires every timer due on the way, in time order, letting
// the page's promise chains and network answers run between two timers.
// The test puts `const ADESSO = <epoch ms>;` before this text.
(function (adesso) {
  'use strict';
  const veri = {
    setTimeout: window.setTimeout.bind(window),
    Date: window.Date,
    now: performance.now.bind(performance)
  };
  const inizio = adesso;
  const timer = new Map(); // id -> { quando, ogni, fn, args }
  let prossimo = 1;

  function programma(fn, ritardo, args, ogni) {
    const id = prossimo++;
    const ms = Math.max(0, Number(ritardo) || 0);
    timer.set(id, { quando: adesso + ms, ogni: ogni ? Math.max(1, ms) : 0, fn, args });
    return id;
  }
  function togli(id) {
    timer.delete(id);
  }

  window.setTimeout = (fn, ritardo, ...args) => programma(fn, ritardo, args, false);
  window.setInterval = (fn, ritardo, ...args) => programma(fn, ritardo, args, true);
  window.clearTimeout = togli;
  window.clearInterval = togli;

  class DataFinta extends veri.Date {
    constructor(...a) {
      if (a.length === 0) super(adesso);
      else super(...a);
    }
    static now() {
      return adesso;
    }
  }
  window.Date = DataFinta;
  try {
    performance.now = () => adesso - inizio;
  } catch (e) {
    // performance.now stays real
  }

  // One turn of the real event loop (a message, which nested timers' 4 ms clamp does not slow).
  const canale = new MessageChannel();
  const inAttesa = [];
  canale.port1.onmessage = () => inAttesa.shift()?.();
  const giro = () =>
    new Promise((r) => {
      inAttesa.push(r);
      canale.port2.postMessage(0);
    });

  window.__orologio = {
    async avanza(ms) {
      const fine = adesso + ms;
      for (;;) {
        await giro();
        let primo = null;
        for (const [id, t] of timer) {
          if (t.quando <= fine && (!primo || t.quando < primo[1].quando)) primo = [id, t];
        }
        if (!primo) break;
        const [id, t] = primo;
        adesso = Math.max(adesso, t.quando);
        if (t.ogni) t.quando += t.ogni;
        else timer.delete(id);
        try {
          if (typeof t.fn === 'function') t.fn(...t.args);
        } catch (e) {
          veri.setTimeout(() => {
            throw e;
          }, 0);
        }
      }
      adesso = fine;
      await giro();
    }
  };
})(ADESSO);
