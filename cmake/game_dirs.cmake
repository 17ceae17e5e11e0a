# The folders of the game layer (its managers), read by the native build's layer table and
# by the web page's build, so that a new folder is added in one place.
set(QM_GAME_DIRS game/core game/levels game/input game/view game/persistence game/ui game/services)
