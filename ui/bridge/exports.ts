// Export files written by the back end into the user's export folder (or a
// place the user picks). Built-ins and plugins reach these through the
// overlay API's exportFile, exportBinary and exportBinaryAs.
import { callCore } from './call';

// Writes a text file; answers its absolute path.
export function writeExport(filename: string, content: string): Promise<string> {
  return callCore<string>('write_export', { filename, content });
}

// Writes the bytes (base64) as a file; answers its absolute path.
export function saveExportBinary(filename: string, dataBase64: string): Promise<string> {
  return callCore<string>('save_export_binary', { filename, dataBase64 });
}

// Asks the user where to save; answers the path, or null when cancelled.
export function saveExportBinaryAs(filename: string, dataBase64: string): Promise<string | null> {
  return callCore<string | null>('save_export_binary_as', { filename, dataBase64 });
}
