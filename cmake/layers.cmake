# The portable shell's folders (shell/src/<folder>), from the bottom up, in
# three layers. A folder may include its own headers and those of folders
# before it in this order, never one after it: the folders include each other
# one way only. The public headers (shell/include) are below them all.
#   seam      the seam's types and the pure rules below it: what a backend
#             may see (backend/ declares the primitives and the delegate;
#             window_rules/ holds the pure rules over its window facts: saved
#             window states, pop-ups)
#   services  what owns shared state: the event bus, the portable runtime,
#             the window registry, what the program keeps across runs
#             (memory/: window states, zoom levels)
#   top       the application core that holds the services, the operation
#             rows, the call transport, the facilities and the assembly
# A backend (shell/src/platform/<platform>) sees the seam layer and platform/.
set(QV_LAYER_SEAM url resources images menu tray policy paths downloads assets backend window_rules)
set(QV_LAYER_SERVICES events runtime registry memory)
set(QV_LAYER_TOP core ops ipc facilities assembly)
set(QV_LAYER_ORDER ${QV_LAYER_SEAM} ${QV_LAYER_SERVICES} ${QV_LAYER_TOP})
