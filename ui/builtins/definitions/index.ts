// Every built-in definition, in the fixed order (also the order of enabling
// and of the plugins screen's list).
import type { BuiltinPluginDefinition } from '../types';
import { automations } from './automations';
import { calendar } from './calendar';
import { editorExtensions } from './editor_extensions';
import { finance } from './finance';
import { importExport } from './import_export';
import { planning } from './planning';
import { properties } from './properties';
import { queries } from './queries';
import { search } from './search';
import { themes } from './themes';
import { typewriter } from './typewriter';
import { views } from './views';
import { whiteboard } from './whiteboard';
import { workModels } from './work_models';

export const BUILTIN_DEFINITIONS: readonly BuiltinPluginDefinition[] = [
  properties,
  workModels,
  views,
  planning,
  automations,
  finance,
  calendar,
  editorExtensions,
  queries,
  whiteboard,
  search,
  importExport,
  themes,
  typewriter,
];
