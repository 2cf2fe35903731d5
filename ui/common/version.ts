// The interface's version text, the same as the program's.
export const APP_VERSION = '0.99.0';
