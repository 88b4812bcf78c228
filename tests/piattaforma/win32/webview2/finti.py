#!/usr/bin/env python3
"""Writes the base classes of the engine's test doubles from the SDK's header.

For each interface named on the command line, a class Finto<Interface> that implements every
method of the interface and of the interfaces it derives from: IUnknown over a reference count,
every other method answering E_NOTIMPL. A test double derives from it and overrides what the
backend calls. Usage: finti.py WebView2.h output.hpp Interface...
"""
import re
import sys

intestazione, uscita, *nomi = sys.argv[1:]
testo = open(intestazione, encoding="utf-8", errors="replace").read()
testo = re.sub(r"/\*.*?\*/", "", testo, flags=re.S)

# Each interface's C++ declaration: its base and the body of its methods.
interfacce = {}
for m in re.finditer(r"MIDL_INTERFACE\(\"[^\"]+\"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{(.*?)\n    \};", testo, re.S):
    metodi = re.findall(r"virtual\s+(\w+)\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;", m.group(3), re.S)
    interfacce[m.group(1)] = (m.group(2), metodi)

righe = ["// Written by finti.py from the WebView2 SDK's header: do not edit.", "#pragma once", "",
         "#include <atomic>", "", '#include "WebView2.h"', "",
         "// The unimplemented methods name parameters they do not use.",
         "#pragma GCC diagnostic push", '#pragma GCC diagnostic ignored "-Wunused-parameter"', "",
         "namespace tarno::prove::webview2 {", ""]
for nome in nomi:
    catena, n = [], nome
    while n in interfacce:
        catena.append(n)
        n = interfacce[n][0]
    if not catena:
        sys.exit(f"interfaccia {nome} non trovata")
    righe.append(f"class Finto{nome} : public {nome} {{")
    righe.append(" public:")
    righe.append("  virtual ~Finto%s() = default;" % nome)
    righe.append("  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {")
    condizione = " || ".join(["iid == IID_IUnknown"] + [f"iid == IID_{c}" for c in catena])
    righe.append(f"    if (!p) return E_POINTER;")
    righe.append(f"    if ({condizione}) {{ *p = this; AddRef(); return S_OK; }}")
    righe.append("    *p = nullptr; return E_NOINTERFACE;")
    righe.append("  }")
    righe.append("  ULONG STDMETHODCALLTYPE AddRef() override { return ++rif_; }")
    righe.append("  ULONG STDMETHODCALLTYPE Release() override { ULONG n = --rif_; if (!n) delete this; return n; }")
    righe.append("  ULONG riferimenti() const { return rif_; }")
    visti = set()
    for c in catena:
        for ritorno, metodo, parametri in interfacce[c][1]:
            firma = " ".join(parametri.split())
            if (metodo, firma) in visti:
                continue
            visti.add((metodo, firma))
            righe.append(f"  {ritorno} STDMETHODCALLTYPE {metodo}({firma}) override {{ return E_NOTIMPL; }}")
    righe.append(" private:")
    righe.append("  std::atomic<ULONG> rif_{1};")
    righe.append("};")
    righe.append("")
righe.append("}  // namespace tarno::prove::webview2")
righe.append("")
righe.append("#pragma GCC diagnostic pop")
open(uscita, "w", encoding="utf-8").write("\n".join(righe) + "\n")
