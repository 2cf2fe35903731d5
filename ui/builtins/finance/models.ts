// The finance types and the finance plugin's status command: without a
// `parentId` it installs the types, with one it answers that container's
// summary.
import type { FieldDefinition } from '../../common/type_schema';
import type { WorkModel } from '../../common/work/models';
import { isRecordObject } from '../../common/work/records';
import { installModels, type TypesData } from '../work-models/install';
import { loadFinanceSummary, type FinanceSummary, type SummaryData } from './summary';

export const FINANCE_ID = 'corvane.finance';

const select = (...options: string[]): FieldDefinition => ({ type: 'select', options });
const TEXT: FieldDefinition = { type: 'text' };
const NUMBER: FieldDefinition = { type: 'number' };
const DATE: FieldDefinition = { type: 'date' };

export const FINANCIAL_ENTRY_MODEL: WorkModel = {
  name: 'financial_entry',
  icon: '¤',
  color: '#6f8f78',
  fields: {
    kind: select('cost', 'income'),
    amount: NUMBER,
    currency: TEXT,
    date: DATE,
    category: TEXT,
    vendor: TEXT,
    attachment: TEXT,
    recurrence: select('none', 'weekly', 'monthly', 'quarterly', 'yearly'),
    status: select('planned', 'approved', 'paid', 'cancelled'),
    milestoneId: TEXT,
  },
};

export const TIME_ENTRY_MODEL: WorkModel = {
  name: 'time_entry',
  icon: '◷',
  color: '#6d8299',
  fields: {
    date: DATE,
    person: TEXT,
    hours: NUMBER,
    billable: { type: 'bool' },
    billableRate: NUMBER,
    costRate: NUMBER,
    currency: TEXT,
    description: TEXT,
  },
};

export const VENDOR_MODEL: WorkModel = {
  name: 'vendor',
  icon: '▣',
  color: '#8a7d70',
  fields: { email: TEXT, url: TEXT, taxId: TEXT, category: TEXT },
};

export const FINANCE_MODELS: readonly WorkModel[] = [FINANCIAL_ENTRY_MODEL, TIME_ENTRY_MODEL, VENDOR_MODEL];

export async function installFinanceModels(data: TypesData) {
  const types = await installModels(data, FINANCE_MODELS);
  return { pluginId: FINANCE_ID, typeCount: types.length, types };
}

export const PARENT_REQUIRED = 'parentId is required';

// The status command: an object with a member `parentId` asks for that
// container's summary; anything else installs the types.
export async function runFinanceCommand(data: TypesData & SummaryData, input: unknown): Promise<unknown> {
  if (isRecordObject(input) && Object.hasOwn(input, 'parentId')) {
    const { parentId } = input;
    if (typeof parentId !== 'string' || parentId.trim() === '') {
      throw new Error(PARENT_REQUIRED);
    }
    const summary: FinanceSummary = await loadFinanceSummary(data, parentId);
    return { pluginId: FINANCE_ID, ...summary };
  }
  return installFinanceModels(data);
}
