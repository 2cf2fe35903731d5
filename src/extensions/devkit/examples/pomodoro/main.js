// Pomodoro — a focus timer in the sidebar.
//
// 25 minutes of work, then 5 of break, then work again. A notice tells you
// when each part ends. Only `workspace.ui` is needed: the panel and the
// notices are both drawing.

const WORK_MINUTES = 25;
const BREAK_MINUTES = 5;
const MS_PER_MINUTE = 60 * 1000;
const TICK_MS = 1000;

function format(ms) {
  const total = Math.max(0, Math.ceil(ms / 1000));
  const minutes = String(Math.floor(total / 60)).padStart(2, "0");
  const seconds = String(total % 60).padStart(2, "0");
  return `${minutes}:${seconds}`;
}

export default {
  manifest: {
    id: "example.pomodoro",
    name: "Pomodoro",
    version: "1.0.0",
    apiVersion: "1.29",
    permissions: ["workspace.ui"],
  },

  onload(context) {
    let phase = "work";
    let endsAt = null;
    let timer = null;
    const listeners = new Set();

    const remaining = () => (endsAt === null ? (phase === "work" ? WORK_MINUTES : BREAK_MINUTES) * MS_PER_MINUTE : endsAt - Date.now());
    const redraw = () => listeners.forEach((draw) => draw());

    const stop = () => {
      if (timer !== null) {
        clearInterval(timer);
        timer = null;
      }
      endsAt = null;
      redraw();
    };

    const start = () => {
      endsAt = Date.now() + (phase === "work" ? WORK_MINUTES : BREAK_MINUTES) * MS_PER_MINUTE;
      timer = setInterval(() => {
        if (remaining() <= 0) {
          context.ui.notice(phase === "work" ? "Work is done: take a break." : "Break is over: back to work.", {
            timeoutMs: 8000,
          });
          phase = phase === "work" ? "break" : "work";
          stop();
          start();
        }
        redraw();
      }, TICK_MS);
      redraw();
    };

    context.commands.register({
      id: "toggle",
      name: "Pomodoro: start or stop",
      execute: () => (timer === null ? start() : stop()),
    });

    context.ui.registerSlot("workspace.sidebar", {
      id: "timer",
      mount({ container }) {
        const box = document.createElement("div");
        box.className = "pomodoro";
        box.style.margin = "8px 12px";
        box.style.padding = "12px";
        box.style.border = "1px solid var(--corvane-border)";
        box.style.borderRadius = "10px";
        box.style.color = "var(--corvane-text)";

        const label = document.createElement("div");
        label.style.color = "var(--corvane-muted)";
        const clock = document.createElement("div");
        clock.style.fontSize = "28px";
        clock.style.fontFamily = "var(--corvane-font-mono)";
        const button = document.createElement("button");
        button.addEventListener("click", () => (timer === null ? start() : stop()));

        const draw = () => {
          label.textContent = phase === "work" ? "Work" : "Break";
          clock.textContent = format(remaining());
          button.textContent = timer === null ? "Start" : "Stop";
        };
        listeners.add(draw);
        draw();
        box.append(label, clock, button);
        container.append(box);
        return {
          dispose: () => {
            listeners.delete(draw);
            box.remove();
          },
        };
      },
    });

    this.stop = stop;
  },

  onunload() {
    // The interval is not a Disposable, so it is stopped here.
    this.stop?.();
  },
};
