// The button that removes a hovered arrow, at the place `removeButtonPlace`
// chose; shared by the whiteboard and the manuscript board, with the
// colours, dots and arrow strokes both draw.
import type { Point } from './board';
import './links.css';

export function RemoveConnection(props: { label: string; at: Point; onHover(on: boolean): void; onRemove(): void }) {
  return (
    <button
      type="button"
      className="wb-edge-remove"
      aria-label={props.label}
      title={props.label}
      style={{ left: props.at.x, top: props.at.y }}
      onPointerEnter={() => props.onHover(true)}
      onPointerLeave={() => props.onHover(false)}
      onPointerDown={(event) => event.stopPropagation()}
      onClick={props.onRemove}
    >
      ×
    </button>
  );
}
