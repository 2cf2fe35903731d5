// The finance plugin's "project-finance" view: the project dashboard with
// its tab fixed to Finance.
import ProjectDashboard, { type DashboardProps } from '../planning/dashboard/ProjectDashboard';

export default function FinanceDashboard(props: DashboardProps) {
  return <ProjectDashboard {...props} viewProps={{ ...props.viewProps, tab: 'finance' }} />;
}
