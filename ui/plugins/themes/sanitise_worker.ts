// The worker that sanitises theme style sheets off the page's thread, so the
// page keeps handling the answers of the asset reads the sheet starts. One
// request: {id, css}; its answers: {id, asset: {path, index}} for each asset
// as the sanitiser numbers it, then {id, result}.
import { answerSanitiseRequest, type SanitiseReply, type SanitiseRequest } from './sanitise_protocol';

interface WorkerScope {
  onmessage: ((event: MessageEvent<SanitiseRequest>) => void) | null;
  postMessage(message: SanitiseReply): void;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (event) => answerSanitiseRequest(event.data, (reply) => scope.postMessage(reply));
