// The Timeline tab in the project dashboard's frame: its work and planning
// items, written through the dashboard's prop writer.
import { useMemo } from 'react';

import type { TabPanelProps } from '../dashboard/ProjectDashboard';
import Timeline from './Timeline';

export function TimelineTab(props: TabPanelProps) {
  const { model, writeProps } = props;
  const items = useMemo(() => [...model.workItems, ...model.planningItems], [model]);
  return (
    <Timeline
      items={items}
      t={props.api.i18n.t}
      writeProps={(item, changes) => writeProps(item.object.id, changes)}
      openObject={props.openItem}
      report={props.showMessage}
    />
  );
}
