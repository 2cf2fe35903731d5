// The instructions of the editor-extensions built-in (its detail pane and
// its help topic).
export const EDITOR_EXTENSIONS_GUIDE = `## Diagrams

A code block whose language is \`mermaid\` is drawn as a diagram right in the note: flowcharts, sequence diagrams, state and class diagrams, timelines and more. The diagram replaces the code while you read; click the block's language button ("mermaid · edit") or choose **Edit code** from its right-click menu to change the text, and the diagram follows when you pause.

Under each diagram: **Expand** opens it full screen (scroll to zoom, drag to move), **Copy image** puts a PNG picture on the clipboard, and **SVG** and **PNG** save it as a file.

## How to add one

Type three backticks and \`mermaid\` on an empty line, press Enter, and write the diagram inside the block. A mistake in the text shows the renderer's message under the code instead of a picture.

## Changing how a diagram looks

Open Settings → Plugins → Editor extensions → **Diagram appearance**. Pick a theme ("Corvane" follows Daylight, Midnight and theme packs), a hand-drawn look, the ELK layout for large diagrams, and your own colours for nodes, lines and groups. These apply on this device only. A diagram that sets its own theme in its front matter keeps it.

## Examples

\`\`\`mermaid
flowchart TD
  Idea[Idea] --> Check{Worth doing?}
  Check -- not yet --> Idea
  Check -- yes --> Plan[Plan it]
\`\`\`

\`\`\`mermaid
sequenceDiagram
  Alice->>Bob: Ready for review?
  Bob-->>Alice: Looks good
\`\`\`

## Compare code

A code block whose language is \`compare\` shows two snippets side by side with changed, removed and added lines marked. Put the earlier snippet first, then a line with only \`=====\`, then the later one:

\`\`\`compare
let total = 0
for (const n of list) total += n
=====
const total = list.reduce((sum, n) => sum + n, 0)
\`\`\`
`;
