// Registration of the plugin (skeleton: filled in with the host interface).
