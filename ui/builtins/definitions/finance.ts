import { builtinManifest, sharedSurface } from '../manifest';
import type { BuiltinPluginDefinition } from '../types';
import type { PluginContext } from '../../plugins/types';
import { runFinanceCommand } from '../finance/models';

export const FINANCE_VIEW = 'project-finance';

type FinanceData = Parameters<typeof runFinanceCommand>[0];

function financeDashboard(context: PluginContext) {
  return { kind: 'react-loader' as const, loader: () => import('../finance/FinanceDashboard'), context };
}

export const finance: BuiltinPluginDefinition = {
  manifest: builtinManifest({
    id: 'corvane.finance',
    name: 'Finance',
    description: 'Financial entries, budgets, vendors and time tracking.',
    permissions: ['data.read', 'data.write', 'workspace.ui'],
    sync: 'data',
    requires: ['corvane.properties'],
  }),
  capability: 'finance',
  commandName: 'Install finance models',
  viewTitle: 'Finance',
  viewRender: sharedSurface,
  settingsTitle: 'Finance settings',
  settingsRender: sharedSurface,
  onCommand: (context, input) => runFinanceCommand(context.data as unknown as FinanceData, input),
  extraViews: [{ id: FINANCE_VIEW, title: 'Project finance', render: financeDashboard }],
  objectTabs: [
    {
      id: 'finance',
      label: 'Finance',
      description: 'Budget, costs, income, time entries and a weekly capacity schedule.',
      objectTypes: ['project'],
      order: 4,
      viewId: FINANCE_VIEW,
      viewProps: { tab: 'finance' },
    },
  ],
};
