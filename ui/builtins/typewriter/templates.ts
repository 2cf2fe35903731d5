// The story-structure templates an empty outline can start from: parts for
// the acts, chapters (with their synopsis) for the beats.
export interface Template {
  id: string;
  name: string;
  acts: { title: string; beats: { title: string; synopsis: string }[] }[];
}

const beat = (title: string, synopsis: string) => ({ title, synopsis });

export const TEMPLATES: readonly Template[] = [
  {
    id: 'three-act',
    name: 'Three-Act Structure',
    acts: [
      {
        title: 'Act 1 — Setup',
        beats: [
          beat('Opening Image', "A snapshot of the hero's world before the story begins."),
          beat('Inciting Incident', 'The event that sets the story in motion.'),
          beat('Plot Point 1', 'The hero commits to the journey, leaving the old world behind.'),
        ],
      },
      {
        title: 'Act 2 — Confrontation',
        beats: [
          beat('Rising Action', 'Escalating obstacles test the hero and raise the stakes.'),
          beat('Midpoint', "A major twist or revelation shifts the story's direction."),
          beat('Plot Point 2', 'The lowest point — the hero appears to have lost.'),
        ],
      },
      {
        title: 'Act 3 — Resolution',
        beats: [beat('Climax', 'The final confrontation where the main conflict is resolved.'), beat('Resolution', 'The new normal — loose ends tied off.')],
      },
    ],
  },
  {
    id: 'save-the-cat',
    name: 'Save the Cat! (15 beats)',
    acts: [
      {
        title: 'Act 1',
        beats: [
          beat('Opening Image', "A snapshot of the hero's world before the story begins."),
          beat('Theme Stated', 'Someone states, in passing, what the story is really about.'),
          beat('Set-Up', "Introduce the hero's world, flaws and supporting cast."),
          beat('Catalyst', 'The event that sets the story in motion.'),
          beat('Debate', 'The hero hesitates — should they really go?'),
        ],
      },
      {
        title: 'Act 2A',
        beats: [
          beat('Break into Two', 'The hero commits and enters a new, unfamiliar world.'),
          beat('B Story', "A secondary story begins, often carrying the story's theme."),
          beat('Fun and Games', "The promise of the premise — what the story is 'about'."),
          beat('Midpoint', 'A false victory or false defeat raises the stakes.'),
        ],
      },
      {
        title: 'Act 2B',
        beats: [
          beat('Bad Guys Close In', 'External and internal pressure mounts on the hero.'),
          beat('All Is Lost', "The hero's lowest point — often marked by a symbolic 'death'."),
          beat('Dark Night of the Soul', 'The hero processes the loss before finding a new resolve.'),
        ],
      },
      {
        title: 'Act 3',
        beats: [
          beat('Break into Three', 'Armed with a new insight, the hero commits to the final push.'),
          beat('Finale', 'The hero confronts and resolves the main conflict.'),
          beat('Final Image', 'A mirror of the opening image, showing how much has changed.'),
        ],
      },
    ],
  },
];
