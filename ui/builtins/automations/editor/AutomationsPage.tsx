export default function AutomationsPage() { return null; }
