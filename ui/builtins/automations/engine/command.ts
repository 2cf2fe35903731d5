// The status command "Manage automations": lists every container's rules,
// one container's rules, or stores a new list for one container.
import { isRecordObject, parseProps } from '../../../common/work/records';
import { writeContainer } from './container';
import { QUERY_LIMIT, type AutomationData } from './ports';
import { RULES_KEY, normaliseRules, readRuleList, rulesToStore, type Rule } from './rules';

export const AUTOMATIONS_PLUGIN_ID = 'corvane.automations';

export interface ListedRule {
  objectId: string;
  objectTitle: string;
  rule: Rule;
}

export type ManageResult =
  | { pluginId: string; automations: ListedRule[] }
  | { pluginId: string; objectId: string; ruleCount: number; rules: Rule[] };

export async function manageAutomations(data: AutomationData, input: unknown): Promise<ManageResult> {
  const given = isRecordObject(input) ? input : {};
  const objectId = typeof given.objectId === 'string' ? given.objectId.trim() : '';
  if (objectId === '') {
    const automations: ListedRule[] = [];
    for (const object of await data.objects.query({ limit: QUERY_LIMIT })) {
      for (const rule of normaliseRules(parseProps(object.props)[RULES_KEY])) {
        automations.push({ objectId: object.id, objectTitle: object.title, rule });
      }
    }
    return { pluginId: AUTOMATIONS_PLUGIN_ID, automations };
  }
  const object = await data.objects.get(objectId);
  if (object === null || object === undefined) {
    throw new Error(`Object not found: ${objectId}`);
  }
  if (!Array.isArray(given.rules)) {
    const rules = readRuleList(parseProps(object.props)[RULES_KEY]).rules;
    return { pluginId: AUTOMATIONS_PLUGIN_ID, objectId, ruleCount: rules.length, rules };
  }
  const wanted = given.rules;
  const saved = await writeContainer(data, objectId, (props) => {
    props[RULES_KEY] = rulesToStore(wanted, props[RULES_KEY]);
    return props;
  }, object);
  const rules = readRuleList(parseProps(saved?.props)[RULES_KEY]).rules;
  return { pluginId: AUTOMATIONS_PLUGIN_ID, objectId, ruleCount: rules.length, rules };
}
