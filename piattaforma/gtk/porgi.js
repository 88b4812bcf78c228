// Body of the function the shell calls in the top-level document to hand it a file from disk,
// with `id` as its argument. The engine runs the shell's own calls as user input, which is what
// lets the invocation function open its file input without the user clicking. The build puts it
// in one closure after the page protocol's values (PROTOCOLLO).
const ipc = window[PROTOCOLLO.GLOBALE_INVOCAZIONE];
if (ipc && typeof ipc.porgi === 'function') ipc.porgi(id);
