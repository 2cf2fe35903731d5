// Where the object page finds its properties panel: the view `panel` of the
// Properties plugin, which that plugin registers.
export const PROPERTIES_PLUGIN = 'corvane.properties';
export const PROPERTIES_PANEL_VIEW = 'panel';
export const PROPERTIES_PANEL_KEY = `${PROPERTIES_PLUGIN}:${PROPERTIES_PANEL_VIEW}`;
