// placeholder until the module has code of its own
