// bridge script (to be written)
